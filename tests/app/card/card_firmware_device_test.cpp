// The firmware box with the real control over the emulated reader, as a person uses it: a
// firmware file of this model is asked about by its version and written whole; one whose data
// the card would not get all of is refused before the card is touched.
#ifdef KV_CARD_END_TO_END
#include <cstdio>
#include <span>

#include "device_cards.h"

namespace cardtest {
namespace {

class FirmwareOnCard : public DeviceCards {};

// The 64 KiB the device runs from address 010000: version 1.30 and the maker at the start,
// the model at 01FF00, and code between.
std::vector<std::uint8_t> firmwareImage() {
    std::vector<std::uint8_t> image(0x10000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    const std::string head = std::string{1, 3, 0} + "Veltron", model = "KV-M58S";
    std::copy(head.begin(), head.end(), image.begin());
    std::copy(model.begin(), model.end(), image.begin() + 0xFF00);
    return image;
}

// One S-record of `width` address bytes.
std::string sRecord(std::uint32_t address, int width, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size() + static_cast<std::size_t>(width) + 1)};
    for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    bytes.push_back(static_cast<std::uint8_t>(~sum));
    std::string text = width == 4 ? "S3" : "S2";
    char hex[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text + "\r\n";
}

// The image as S-records of 32 bytes; those whose address `wide` picks are S3 records. With
// `lead`, a first record from 00FFF0 runs into the area with the image's first 16 bytes.
std::string sRecords(const std::vector<std::uint8_t>& image, const std::function<bool(std::uint32_t)>& wide,
                     bool lead = false) {
    std::string text = "S00600004844521B\r\n";
    if (lead) {
        std::vector<std::uint8_t> bytes(16, 0xFF);
        bytes.insert(bytes.end(), image.begin(), image.begin() + 16);
        text += sRecord(0xFFF0, 3, bytes);
    }
    for (std::size_t at = 0; at < image.size(); at += 32) {
        const auto address = static_cast<std::uint32_t>(0x10000 + at);
        text += sRecord(address, wide(address) ? 4 : 3, std::span(image).subspan(at, 32));
    }
    return text + "S804000000FB\r\n";
}

TEST_F(FirmwareOnCard, AFileIsWrittenWholeOrNotAtAll) {
    const auto image = firmwareImage();
    const struct Case {
        const char* name;
        std::function<bool(std::uint32_t)> wide;
        const char* ends;
        bool lead = false;
    } cases[] = {
        {"S2 records", [](std::uint32_t) { return false; }, "ファームウェアデータの書き込みが終了しました。"},
        {"the code between as S3 records",
         [](std::uint32_t a) { return a >= 0x18000 && a < 0x1FF00; },
         "ファームウェアデータの書き込み中にエラーが発生しました。[306]"},
        {"an S2 record from below running into the area", [](std::uint32_t) { return false; },
         "ファームウェアデータの書き込み中にエラーが発生しました。[306]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto card = recorded(0xA4, 40, 3);
        openOn(card, 7);
        const std::vector<std::uint8_t> before = card->image();
        const std::string hex = file("KV-M58S.HEX");
        shelltest::writeFile(hex, sRecords(image, c.wide, c.lead));
        dialogs_.expectFile(forms::FileDialogRequest::Open, hex).expect("Ver.1.30 です。", forms::vbYes).expect(c.ends);
        click(w().cmdWriteProgram);
        ASSERT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(w().working(), nullptr);
        const Content now = contentOf(*card);
        if (std::string(c.ends).find("エラー") == std::string::npos) {
            ASSERT_EQ(now.messages.count(24), 1u);
            EXPECT_EQ(now.messages.at(24), image);
        } else {
            EXPECT_EQ(card->image(), before) << "the card as it was";
        }
    }
}

}  // namespace
}  // namespace cardtest
#endif
