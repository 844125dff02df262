// Writes the seed inputs of every harness with the system's own writers: the card image
// builder, the document file writer, the wave header, the name list, and the control's own
// conversation with an emulated reader. Usage: fuzz_make_corpus <corpus folder>.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "card/card_data.h"
#include "card/message_set.h"
#include "control/methods.h"
#include "control/reader_port.h"
#include "control/state.h"
#include "control/wave.h"
#include "core/database.h"
#include "core/file_header.h"
#include "core/globals.h"
#include "emulator/fixtures.h"
#include "emulator/reader.h"
#include "support/cards.h"
#include "support/program.h"
#include "support/session.h"
#include "scripted_port.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Root folder taken from the command line in main; each harness gets its own subfolder beneath it,
// and every seed is written there by put.
fs::path corpus;

// Creates the harness folder on demand and truncates any file already there, so running the tool
// again replaces each seed instead of appending to it; the bytes are written verbatim in binary
// mode.
void put(const std::string& harness, const std::string& name, const Bytes& bytes) {
    fs::create_directories(corpus / harness);
    std::ofstream out(corpus / harness / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the text byte for byte using its full length, so texts that carry an embedded NUL, as in
// texts(), keep everything after it.
void put(const std::string& harness, const std::string& name, const std::string& text) {
    put(harness, name, Bytes(text.begin(), text.end()));
}

// Reads the whole file in binary mode into a byte vector, for turning files that the program's
// writers produced into seeds.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The document file of a database file, header and file code as the program writes them.
Bytes documentFile(const std::string& database) {
    // Builds the file at the program folder's doc.kvp: the program's header, zero padding, then
    // the database bytes, so the database starts exactly kHeaderSize bytes in. The document_check
    // harness relies on that offset when it strips the header.
    const std::string kvp = fuzz::programFile("doc.kvp");
    {
        // The inner scope closes the stream, flushing every byte to disk before gsbSetFileCode and
        // readFile open the same file again.
        std::ofstream out(kvp, std::ios::binary | std::ios::trunc);
        gsbWriteFileHeader(out);
        // Pads from the bytes the header writer put out up to kHeaderSize.
        out << std::string(kHeaderSize - kHeaderWrittenBytes, '\0');
        const Bytes body = readFile(database);
        out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    }
    // The file code is set on the finished file, so the seed returned below carries it as a saved
    // document would.
    gsbSetFileCode(kvp);
    return readFile(kvp);
}

// A table made again under another definition, with the rows it held.
std::vector<std::string> redefined(const std::string& table, const std::string& definition) {
    // Rebuilds the table under the new definition while keeping its rows. INSERT ... SELECT *
    // needs the new definition to list the same columns in the same order, and every copied row
    // must satisfy any CHECK the definition adds, or the statement fails and the seed is not
    // written.
    return {"ALTER TABLE " + table + " RENAME TO tblOld", "CREATE TABLE " + table + " " + definition,
            "INSERT INTO " + table + " SELECT * FROM tblOld", "DROP TABLE tblOld"};
}

// Every name of a document `length` characters long, in characters of three bytes.
std::vector<std::string> longestNames(int length) {
    // SQL expression whose value is `length` three-byte characters: printf('%.*c', n, 'x') gives n
    // letters x and replace swaps each for the wide character. For example, 255 gives a
    // 255-character text of 765 bytes.
    const std::string text = "replace(printf('%.*c', " + std::to_string(length) + ", 'x'), 'x', 'あ')";
    // Sets every message comment and day-pattern name, and every holiday name in rows with
    // fldMonth above 0, to that text. It also adds one special-day row whose comment is that text.
    return {"UPDATE tblMessage SET fldComment = " + text, "UPDATE tblDayPattern SET fldName = " + text,
            "UPDATE tblSyukujitu SET fldName = " + text + " WHERE fldMonth > 0",
            "INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) VALUES (2027, 1, 5, 9, " + text + ")"};
}

// Documents a user may open that are damaged, that hold what the windows index by and no
// window writes, whose tables carry code, or that hold unusual values the windows take.
void damagedDocuments(const Bytes& whole) {
    // Keeps the first size / 2 bytes, rounded down, so the cut can fall inside the header or the
    // database.
    put("document_load", "damaged-half.kvp", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
    // Keeps the header and the first 4096 database bytes and overwrites the rest with 'q'. The
    // document must therefore be longer than kHeaderSize + 4096 bytes.
    Bytes overwritten = whole;
    std::fill(overwritten.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + 4096), overwritten.end(), 'q');
    put("document_load", "damaged-overwritten.kvp", overwritten);

    // Common start of an insert into the step table; variants add one parenthesized row of
    // pattern, hour, minute and message.
    const std::string step = "INSERT INTO tblDayStep (fldPatternNo, fldHour, fldMinute, fldMessage) VALUES ";
    // One damaged document: the seed's file name, the statements run in order on a fresh copy of
    // the master, and whether document_check gets it too.
    struct Variant {
        const char* name;
        std::vector<std::string> sql;
        bool forCheck;  // a seed of the check's own harness too: a table that carries code
    };
    // Each variant changes a fresh document in one way. The forCheck entries add triggers,
    // generated columns, CHECK constraints or long and NUL-bearing texts, which the document check
    // is expected to judge as well.
    const Variant variants[] = {
        {"step-closing-message.kvp", {step + "(1, 9, 0, 11)"}, false},
        {"step-hold-tone-on-holidays.kvp", {step + "(8, 9, 0, 12)"}, false},
        {"special-day-february-30.kvp",
         {"INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES (2027, 2, 30, 9)"}, false},
        {"no-day-pattern-5.kvp", {"DELETE FROM tblDayPattern WHERE fldNo = 5"}, false},
        {"step-hour-25.kvp", {step + "(1, 25, 0, 3)"}, false},
        {"holiday-code-99.kvp",
         {"INSERT INTO tblSyukujitu (fldMonth, fldDay, fldName, fldSyukujitu, fldMonday) VALUES (5, 99, 'x', 8, 8)"},
         false},
        {"holiday-settings-pattern-50.kvp",
         {"UPDATE tblSyukujitu SET fldSyukujitu = 50 WHERE fldMonth = 0 AND fldDay = 0"}, false},
        {"trigger.kvp", {"CREATE TRIGGER wipe AFTER UPDATE ON tblBase BEGIN DELETE FROM tblDayStep; END"}, true},
        {"generated-column.kvp",
         {"ALTER TABLE tblYear ADD COLUMN fldX AS (printf('%.*c', 500000000, 'x'))",
          "INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES (2027, 1, 5, 9)"},
         true},
        {"check-on-step-hour.kvp",
         redefined("tblDayStep", "(fldPatternNo SMALLINT, fldHour SMALLINT, fldMinute SMALLINT, fldMessage SMALLINT, "
                                 "CHECK (fldHour <> 13))"),
         true},
        {"unusual-values.kvp",
         {step + "(1, 24, 0, 3)", step + "(30, 9, 0, 1)", "UPDATE tblBase SET fldPattern = 40 WHERE fldWeek = 2",
          "INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES (2027, 1, 5, 0)",
          "INSERT INTO tblSyukujitu (fldMonth, fldDay, fldName, fldSyukujitu, fldMonday) VALUES (12, 87, 'x', 7, 40)",
          "UPDATE tblSetting SET fldValue = 'abc' WHERE fldNo = 3", "UPDATE tblMessage SET fldComment = NULL"},
         false},
        // Every name as long as a text field holds, and one a character longer.
        {"longest-names.kvp", longestNames(255), true},
        {"name-too-long.kvp", longestNames(256), true},
        // A NUL ends what length() counts of a text, not the text.
        {"name-with-a-nul.kvp",
         {"UPDATE tblMessage SET fldComment = 'A' || char(0) || printf('%.*c', 2000, 'x') WHERE fldCh = 1"}, true},
    };
    // Every variant starts from a new copy made by createDocumentFromMaster at the same path, so
    // edits never carry over from one variant to the next.
    for (const Variant& v : variants) {
        const std::string database = fuzz::programFile("Variant.dat");
        createDocumentFromMaster(database);
        {
            // The database is closed at the end of this scope, before documentFile reads the file,
            // so every statement's effect is on disk.
            dao::Database db = dao::Database::open(database);
            for (const std::string& statement : v.sql) db.execute(statement);
        }
        const Bytes file = documentFile(database);
        put("document_load", v.name, file);
        // forCheck variants go to both harnesses with identical bytes.
        if (v.forCheck) put("document_check", v.name, file);
    }
}

// The card image and the document file of a new document.
void documents() {
    // Makes a new document with one message comment and one day step, the same edits that
    // writtenByTheProgram in support/cards.cpp makes. It writes the document's card image with
    // every record entry from kRecordSettings on set to 4. If mfnfMakeCardData fails, the
    // exception ends main with status 1.
    fuzz::useProgramFolder();
    fuzz::openNewDocument();
    gdbWork.execute("UPDATE tblMessage SET fldComment = '受付 ﾒｯｾｰｼﾞ' WHERE fldCh = 1");
    gdbWork.execute("INSERT INTO tblDayStep (fldPatternNo, fldHour, fldMinute, fldMessage) VALUES (2, 9, 30, 1)");
    card::WriteModeRecord record{};
    card::msbGetWriteMode(record);
    for (std::size_t i = card::kRecordSettings; i < record.size(); ++i) record[i] = 4;
    const std::string image = fuzz::programFile("CardData.crd");
    if (!card::mfnfMakeCardData(image, record, {})) throw std::runtime_error("no card image");
    put("card_image", "document.crd", readFile(image));
    put("card_parser", "document.crd", readFile(image));
    put("document_check", "document.crd", readFile(image));

    // gdbWork is closed before the file at kRegistDat is read and wrapped as a document file.
    gsbCloseDatabase(gdbWork);
    const Bytes kvp = documentFile(fuzz::programFile(kRegistDat));
    put("document_check", "document.kvp", kvp);
    put("document_load", "document.kvp", kvp);
    // The damaged variants start from this document file.
    damagedDocuments(kvp);
}

// A wave with `samples` sample bytes after the program's own header. Sample i is the low byte of i
// * 37 + 0x7F, so samples 0, 1 and 2 are 0x7F, 0xA4 and 0xC9.
Bytes wave(std::size_t samples) {
    Bytes bytes = control::waveHeader(static_cast<std::uint32_t>(samples));
    for (std::size_t i = 0; i < samples; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 0x7F));
    // RIFF chunks are padded to an even length, so an odd sample count gets one zero byte after
    // the data.
    if (samples & 1) bytes.push_back(0);
    return bytes;
}

void waves() {
    // Zero, one and 300 samples: empty data, an odd count that needs the pad byte, and a longer
    // body. Each is written alike for the riff and wave_check harnesses.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{300}}) {
        const std::string name = "mulaw-" + std::to_string(n) + ".wav";
        put("riff", name, wave(n));
        put("wave_check", name, wave(n));
    }
}

// One Motorola S-record line. Its fields are a count byte (data size plus three address bytes plus
// the checksum), the low 24 bits of the address big-endian, the data, and a checksum. For
// srecord('0', 0, {'f','w'}) the bytes are 06 00 00 00 66 77 and their sum is 0xE3, so the line
// reads S00600000066771C. The data must fit the count byte, at most 251 bytes.
std::string srecord(char type, std::uint32_t address, const Bytes& data) {
    Bytes bytes = {static_cast<std::uint8_t>(data.size() + 4), static_cast<std::uint8_t>(address >> 16),
                   static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    // The sum is taken as unsigned and the cast keeps its low byte, so the checksum is the one's
    // complement of that byte.
    bytes.push_back(static_cast<std::uint8_t>(~std::accumulate(bytes.begin(), bytes.end(), 0u)));
    std::string line = {'S', type};
    for (std::uint8_t b : bytes) {
        // Two hex digits plus the terminating NUL that snprintf writes.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\r\n";
}

// A header record, data records at four addresses, and a type 8 end record that names 0x010000 as
// the start. messageSeeds also uses this text as a channel 24 payload.
std::string firmwareFile() {
    const Bytes id = {1, 2, 3, 'V', 'e', 'l', 't', 'r', 'o', 'n'};
    const Bytes model = {'K', 'V', '-', 'M', '5', '8', 'S'};
    return srecord('0', 0, {'f', 'w'}) + srecord('2', 0x00F000, {0x11}) + srecord('2', 0x010000, id) +
           srecord('2', 0x010020, Bytes(16, 0xA5)) + srecord('2', 0x01FF00, model) + srecord('8', 0x010000, {});
}

void firmware() { put("srecord", "firmware.hex", firmwareFile()); }

// A name list with a card name and one name per channel 1 to 12, written by the program's own
// writer into scratch and then copied as the name_list seed.
void nameList() {
    card::NameList list;
    list.cardName = "受付カード";
    for (int ch = 1; ch <= 12; ++ch) list.names[static_cast<std::size_t>(ch - 1)] = "ﾒｯｾｰｼﾞ " + std::to_string(ch);
    const std::string path = (fuzz::scratch() / "Msg.txt").string();
    card::writeNameList(path, list);  // raises the file's run-time error when it cannot be written
    put("name_list", "Msg.txt", readFile(path));
}

// The emulated reader, with what passes both ways kept: the reader's transfers in the
// replay form of reader_replies, and the host's writes and reads as emulator_packets ops.
class RecordingPort final : public control::ReaderPort {
public:
    explicit RecordingPort(std::shared_ptr<emulator::Reader> reader) : reader_(std::move(reader)) {}
    // find, open and close always succeed, so the control goes straight on to the conversation
    // with the emulated reader.
    bool find() override { return true; }
    bool open() override { return true; }
    bool close() override { return true; }
    // Each write is recorded as op 0, a one-byte length, then the bytes. Writes of 256 bytes or
    // more cannot fit that length byte, so they reach the reader but are left out of ops.
    long write(std::span<const std::uint8_t> data) override {
        if (data.size() < 256) {
            ops.push_back(0);
            ops.push_back(static_cast<std::uint8_t>(data.size()));
            ops.insert(ops.end(), data.begin(), data.end());
        }
        return static_cast<long>(reader_->write(data));
    }
    long read(std::span<std::uint8_t> out, unsigned timeoutMs) override {
        // The op byte records the size of the read buffer the control asked with: 0x81 for 4096
        // bytes or more, 0x41 for 512 or more, otherwise 0x01.
        ops.push_back(out.size() >= 4096 ? 0x81 : out.size() >= 512 ? 0x41 : 0x01);
        const auto got = reader_->read(out);
        // When the reader has nothing to give, the test clock advances by the whole timeout so the
        // control's timed wait ends at once. The reply is recorded as FF FF and the read reports
        // -1.
        if (!got) {
            control_test::TestClock::now() += timeoutMs;
            replies.push_back(0xFF);
            replies.push_back(0xFF);
            return -1;
        }
        // A reply is recorded as its length, low byte first, then the bytes. A 700-byte reply
        // starts BC 02.
        replies.push_back(static_cast<std::uint8_t>(*got & 0xFF));
        replies.push_back(static_cast<std::uint8_t>(*got >> 8));
        replies.insert(replies.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*got));
        return static_cast<long>(*got);
    }
    // Public so the caller can take both records after the session.
    Bytes replies, ops;

private:
    std::shared_ptr<emulator::Reader> reader_;
};

// Runs one conversation with a card holding a 700-byte message on channel 1: card error, card
// information, card data, then message 1. The test clock is installed first so the timeouts in
// RecordingPort::read can advance it.
void conversation() {
    control_test::TestClock::install();
    auto reader = std::make_shared<emulator::Reader>();
    reader->insert(emulator::fixtures::withMessages({{1, Bytes(700, 0x55)}}));
    auto port = std::make_unique<RecordingPort>(reader);
    // The control owns the port once it is moved in. This reference is read only while the control
    // still holds the port, before setReaderPort(nullptr) releases it.
    RecordingPort& recorded = *port;
    control::setReaderPort(std::move(port));
    control::setActionMode(control::ModeStandby);
    control::GetCardError();
    control::ReadCardInfo();
    control::ReadCardData((fuzz::scratch() / "Read.crd").string());
    control::ReadMessage(1, (fuzz::scratch() / "Read.wav").string());
    put("reader_replies", "formatted-card-with-message.bin", recorded.replies);
    put("emulator_packets", "status-info-data-message.bin", recorded.ops);
    control::setReaderPort(nullptr);
}

// write_message: a card, a channel, a file and two reader faults, then the file's bytes
// (fuzz/write_message.cpp). Waves of many blocks carry their header and let the harness
// add the samples.
struct MessageSeed {
    // card is a cardByte value, channel the channel, and file a kind in the low two bits with wave
    // units above. faults holds two kind-and-parameter pairs, and payload follows the seven header
    // bytes.
    const char* name;
    std::uint8_t card, channel, file;
    std::array<std::uint8_t, 4> faults;
    Bytes payload;
};

// File kinds that the harness reads from the low bits of the file byte.
constexpr std::uint8_t kWav = 0, kDat = 1, kHex = 2, kErase = 3;
// Fault kinds that the harness reads from the fault bytes.
constexpr std::uint8_t kPull = 1, kFailErase = 2, kRefuseData = 3, kBusy = 5, kStrayReply = 6, kSilence = 8,
                       kNck = 9, kRefuseAfterData = 14, kSilentAfterData = 15;
// The command a reply fault waits for: its index in any, erase, read, write, status,
// whole-block read, whole-block write, times four.
constexpr std::uint8_t kOnWrite = 3 * 4, kOnBlockWrite = 6 * 4;

// A wave header for `units` of 2048 samples, which the harness adds.
std::uint8_t longWave(Bytes& payload, std::uint8_t units) {
    // Only the header is stored, claiming units * 2048 samples. The returned file byte puts the
    // units above the kind, so 5 units give a header for 10240 samples and the file byte 20.
    payload = control::waveHeader(units * 2048u);
    return static_cast<std::uint8_t>(kWav | units << 2);
}

// small and sixteenK are chip indexes for cardByte; hex is the firmware text used for channel 24.
void messageSeeds() {
    using fuzz::Fill;
    const std::uint8_t small = 0, sixteenK = 5;  // chip indexes: 4 KiB and 16 KiB blocks
    const std::string hex = firmwareFile();
    std::vector<MessageSeed> seeds = {
        {"formatted-small-wave", fuzz::cardByte(sixteenK, false, Fill::Formatted, 0), 2, kWav, {}, wave(300)},
        {"in-use-replace-three-blocks", fuzz::cardByte(small, false, Fill::InUse, 0), 1, 0, {}, {}},
        {"in-use-16k-replace", fuzz::cardByte(sixteenK, false, Fill::InUse, 0), 1, 0, {}, {}},
        {"two-chips-new-channel", fuzz::cardByte(small, true, Fill::InUse, 0), 5, 0, {}, {}},
        {"firmware-channel-24", fuzz::cardByte(small, false, Fill::InUse, 0), 23, kHex, {}, Bytes(hex.begin(), hex.end())},
        {"raw-data-file", fuzz::cardByte(small, false, Fill::InUse, 0), 6, kDat | 3 << 2, {}, Bytes(100, 0x5A)},
        {"erase-recorded-channel", fuzz::cardByte(small, false, Fill::InUse, 0), 0, kErase, {}, {}},
        {"full-no-room", fuzz::cardByte(small, false, Fill::Full, 1), 12, 0, {}, {}},
        {"full-release-first", fuzz::cardByte(small, false, Fill::Full, 2), 2, 0, {}, {}},
        {"full-runs-out-while-writing", fuzz::cardByte(small, false, Fill::Full, 1), 12, 0, {kRefuseData, 127}, {}},
        {"pulled-mid-write", fuzz::cardByte(small, false, Fill::InUse, 0), 1, 0, {kPull, 12}, {}},
        {"old-block-will-not-erase", fuzz::cardByte(small, false, Fill::InUse, 0), 0, kWav, {kFailErase, 6}, wave(700)},
        {"busy-then-nck", fuzz::cardByte(small, false, Fill::InUse, 0), 1, 0, {kBusy, kOnWrite, kNck, kOnBlockWrite}, {}},
        {"stray-and-silent-replies", fuzz::cardByte(small, false, Fill::InUse, 0), 4, 0, {kStrayReply, 1, kSilence, kOnWrite}, {}},
        {"data-refused-then-silent", fuzz::cardByte(small, false, Fill::InUse, 0), 4, 0,
         {kRefuseAfterData, kOnBlockWrite, kSilentAfterData, kOnBlockWrite + 1}, {}},
        {"change-broken-off", fuzz::cardByte(small, false, Fill::BrokenOff, 2), 3, kWav, {}, wave(300)},
        {"not-formatted", fuzz::cardByte(small, false, Fill::Formatted, 1), 2, kWav, {}, wave(300)},
        {"leftovers-format-pulled", fuzz::cardByte(small, false, Fill::Formatted, 2), 4, 0, {kPull, 60}, {}},
    };
    // Channel 2 of a card in use holds three blocks; these waves are longer.
    const std::uint8_t units[] = {0, 5, 9, 4, 0, 0, 0, 6, 7, 1, 5, 0, 3, 3, 3, 0, 0, 2};
    // units pairs by index with seeds, one entry per seed. A non-zero entry replaces the seed's
    // file byte and payload with a long wave header; for example, the second seed gets 5 units.
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        MessageSeed& seed = seeds[i];
        if (units[i]) seed.file = longWave(seed.payload, units[i]);
        // Unset faults in a seed are zero-initialized, so each input always starts with exactly
        // seven bytes.
        Bytes input = {seed.card, seed.channel, seed.file, seed.faults[0], seed.faults[1], seed.faults[2], seed.faults[3]};
        input.insert(input.end(), seed.payload.begin(), seed.payload.end());
        put("write_message", std::string(seed.name) + ".bin", input);
    }
}

// reader_replies: a card record, then the emulated reader's answers, or its answers as the
// control saw them, with faults between (fuzz/reader_replies.cpp).
Bytes record(std::uint16_t kind, std::uint8_t a, std::uint8_t b) {
    // A four-byte record: kind, low byte first, then its two parameters.
    return {static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(kind >> 8), a, b};
}

// A record that lets the emulated reader answer `count` commands, given as two bytes with the low
// byte first; 0xFFFF stands for every remaining command in these seeds.
Bytes emulatedReads(std::uint16_t count) { return record(0xFFFE, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)); }

// Concatenates the parts in the order given.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The control's session against an emulated reader, with the reader's side kept.
Bytes recordedSession(std::uint8_t card, std::uint8_t session, std::uint8_t faultKind, std::uint8_t faultParam) {
    auto reader = std::make_shared<emulator::Reader>();
    reader->insert(fuzz::makeCard(card));
    fuzz::applyFault(*reader, faultKind, faultParam);
    auto port = std::make_unique<RecordingPort>(reader);
    RecordingPort& recorded = *port;
    control::setReaderPort(std::move(port));
    fuzz::runCardSession(session);
    Bytes out = join({record(0xFFFC, card, session), recorded.replies});
    // The replies have been copied into out, so the port can be released here.
    control::setReaderPort(nullptr);
    return out;
}

void replySeeds() {
    using fuzz::Fill;
    // Session bits: 1 asks for repair, 2 treats the channel as data, 0x80 writes, and channel(ch)
    // puts ch - 1 in bits 2 to 6. For example, repair | channel(2) | write is 0x85, and asData |
    // channel(24) is 0x5E.
    const std::uint8_t inUse = fuzz::cardByte(0, false, Fill::InUse, 0);
    const std::uint8_t repair = 1, asData = 2, write = 0x80;
    auto channel = [](int ch) { return static_cast<std::uint8_t>((ch - 1) << 2); };
    const Bytes all = emulatedReads(0xFFFF);
    put("reader_replies", "in-use-card-emulated.bin",
        join({record(0xFFFC, inUse, static_cast<std::uint8_t>(repair | channel(2) | write)), all}));
    put("reader_replies", "in-use-16k-firmware-emulated.bin",
        join({record(0xFFFC, fuzz::cardByte(5, false, Fill::InUse, 0), static_cast<std::uint8_t>(asData | channel(24))), all}));
    put("reader_replies", "two-chips-emulated.bin", join({record(0xFFFC, fuzz::cardByte(0, true, Fill::InUse, 0), 0), all}));
    put("reader_replies", "full-card-write-emulated.bin",
        join({record(0xFFFC, fuzz::cardByte(0, false, Fill::Full, 0), static_cast<std::uint8_t>(channel(13) | write)), all}));
    put("reader_replies", "change-broken-off-repaired-emulated.bin",
        join({record(0xFFFC, fuzz::cardByte(0, false, Fill::BrokenOff, 0), repair), all}));
    // A card in use takes about 25 commands to check, 30 to read its information and 30 its data.
    put("reader_replies", "pulled-during-card-data-emulated.bin", join({record(0xFFFC, inUse, 0), record(0xFFFD, 1, 70), all}));
    // 105 comes after the roughly 85 commands of check, information and data, so the pull falls
    // during the write.
    put("reader_replies", "pulled-during-write-emulated.bin",
        join({record(0xFFFC, inUse, static_cast<std::uint8_t>(channel(2) | write)), record(0xFFFD, 1, 105), all}));
    // Four answered commands, a fault record with kind 5 and parameter 0, six more commands, then
    // a fault record with kind 6 and parameter 8, and from there every answer.
    put("reader_replies", "busy-and-stray-emulated.bin",
        join({record(0xFFFC, inUse, 0), emulatedReads(4), record(0xFFFD, 5, 0), emulatedReads(6), record(0xFFFD, 6, 8), all}));
    // Recorded with fault kind 0, which applyFault treats as no fault.
    put("reader_replies", "in-use-card-recorded.bin", recordedSession(inUse, static_cast<std::uint8_t>(repair | channel(2)), 0, 0));
    // Fault kind 1 with parameter 92 makes applyFault call pullCardAfter(92) before the session.
    put("reader_replies", "pulled-mid-message-recorded.bin",
        recordedSession(inUse, static_cast<std::uint8_t>(channel(2) | write), 1, 92));
}

void texts() {
    const char* criteria[] = {
        "fldYear = 2027",
        "fldName Like '元*' And fldUse",
        "[fldDate] = #1/1/2027# Or Not fldUse",
        "fldMonth Mod 2 = 1 And fldRate < 0",
        "fldName & \"x\" = 'Kenpo''s dayx'",
        "fldName Is Null",
    };
    // Criteria seeds are numbered from 1 in list order.
    int n = 0;
    for (const char* c : criteria) put("criteria", "criteria-" + std::to_string(++n) + ".txt", std::string(c));
    // Each text is a value, a NUL, then a format. The lengths are given explicitly because the
    // constructor from a bare literal would stop at the NUL. In "&H1A\0000" the escape \000 is one
    // NUL followed by the character 0, giving 6 bytes.
    const std::string runtime[] = {
        std::string("2027/1/1 9:05:30\0yyyy/mm/dd hh:nn:ss", 36),
        std::string("1,234.5\0#,##0.00", 16),
        std::string("&H1A\0000", 6),
        std::string(" -1.5e3x\0@@@@@@", 15),
        std::string("令和９年１月１日\0ddd", 28),
        std::string("12:30\0hh:nn", 11),
    };
    n = 0;
    for (const auto& t : runtime) put("runtime_text", "text-" + std::to_string(++n) + ".bin", t);
}

}  // namespace

// Exits 2 on wrong usage, 1 when any writer throws a std::exception, and 0 when every seed is
// written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_corpus <corpus folder>\n");
        return 2;
    }
    corpus = argv[1];
    try {
        documents();
        waves();
        firmware();
        nameList();
        conversation();
        messageSeeds();
        replySeeds();
        texts();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_make_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
