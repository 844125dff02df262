// Tabs 2 and 3 of the message page against a scripted control: a card's messages and names
// saved to a folder, and a saved set restored onto a card.
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "card/message_set.h"
#include "durable_steps.h"
#include "message_page_fixture.h"
#include "text/text.h"
#include "wave_files.h"

namespace cardtest {
namespace {

using namespace card::dispid;

class MessageSets : public Messages {
protected:
    void SetUp() override {
        Messages::SetUp();
        folder_ = file("set");
        std::filesystem::create_directory(folder_);
        card::setFolderChooser([this](const std::string&, const std::string&, int) { return folder_; });
        w().cmdFolder_Click(0);
        w().cmdFolder_Click(1);
        fake().props[CardName] = com::Variant::bstr("本社");
        showCard();
        fake().onCall[ReadMessage] = [](std::span<com::Variant> args) {
            shelltest::writeFile(args[1].asString(), muLaw(100));
        };
    }
    void TearDown() override {
        card::setFolderChooser({});
        Messages::TearDown();
    }
    // The restore tab (a service function) and its button, as the user reaches them.
    void restoreByHand() {
        gfServiceMode = vbTrue;
        open(8);
        clickTab(3);
        QTest::mouseClick(w().cmdRestore, Qt::LeftButton);
    }
    std::string folder_;
};

TEST_F(MessageSets, SaveWritesTheRecordedChannelsAndThirteenNames) {
    shelltest::writeFile(card::messageWavePath(folder_, 3), "old");
    dialogs_.expect("にはすでにファイルが存在します。", forms::vbYes).expect("メッセージの保存が終了しました。");
    w().cmdSave_Click();
    EXPECT_FALSE(std::filesystem::exists(card::messageWavePath(folder_, 3)));
    EXPECT_TRUE(std::filesystem::exists(card::messageWavePath(folder_, 2)));
    const card::NameList list = card::readNameList(card::nameListPath(folder_));
    EXPECT_EQ(list.cardName, "本社");
    EXPECT_EQ(list.names[1], "営業時間");
    EXPECT_EQ(list.names[4], "名前だけ");
    int lines = 0;
    std::ifstream in(card::nameListPath(folder_));
    for (std::string l; std::getline(in, l);) ++lines;
    EXPECT_EQ(lines, 13);
}

// A set told saved outlasts a power cut: its files are written in place, after the old ones
// were deleted, so each is flushed, and then the folder's entries, before the user is told.
TEST_F(MessageSets, ASavedSetIsOnTheDiskBeforeItIsToldSaved) {
    fake().indexed[{MessageTime, 7}] = com::Variant::i4(2000);
    showCard();
    shelltest::writeFile(card::messageWavePath(folder_, 3), "old");
    dialogs_.expect("にはすでにファイルが存在します。", forms::vbYes).expect("メッセージの保存が終了しました。");
    test_support::DurableSteps durable([&] { return std::to_string(dialogs_.shown().size()) + " boxes"; });
    w().cmdSave_Click();
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(durable.steps(), (std::vector<std::string>{"file Msg.txt 1 boxes", "file Msg_02.wav 1 boxes",
                                                         "file Msg_07.wav 1 boxes", "folder set 1 boxes"}));
}

// A folder that takes no writes: its write bits off, which binds an ordinary user, and where
// that does not hold (root), the file system's immutable flag, which binds root too. Whether
// either held is told by a file the test tries to make in it.
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::string folder) : folder_(std::move(folder)) {
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                  std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
        if (writable()) setImmutable(true);
        held_ = !writable();
    }
    ~UnwritableFolder() {
        setImmutable(false);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    bool held() const { return held_; }

private:
    bool writable() const {
        const std::string probe = folder_ + "/probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    void setImmutable(bool on) const {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    std::string folder_;
    bool held_ = false;
};

// A folder that refuses the save (a read-only disc or stick, a folder the user may not write
// into) is the save's own error, told with its cause; the program goes on, the files already
// there stay, and nothing reaches the card.
TEST_F(MessageSets, AFolderThatTakesNoWritesIsTheSavesOwnError) {
    constexpr const char* kCause = "にエラーが発生しました。\r\n書き込みが許可されていません。読み取り専用の場所の可能性があります。";
    const struct Case {
        const char* name;
        bool withSet;
        std::string says;
    } cases[] = {
        {"a set already in it", true, std::string("応答メッセージ２のファイル削除") + kCause},
        {"empty", false, std::string("メッセージ情報の保存") + kCause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        if (c.withSet) {
            shelltest::writeFile(card::messageWavePath(folder_, 2), "old");
            shelltest::writeFile(card::nameListPath(folder_), "old");
        }
        UnwritableFolder readOnly(folder_);
        if (!readOnly.held()) GTEST_SKIP() << "this file system lets root write into any folder";
        if (c.withSet) dialogs_.expect("にはすでにファイルが存在します。", forms::vbYes);
        dialogs_.expect(c.says);
        clickTab(2);
        QTest::mouseClick(w().cmdSave, Qt::LeftButton);
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(w().working(), nullptr);
        EXPECT_TRUE(w().cmdSave->isEnabled()) << "the program goes on";
        if (c.withSet) {
            EXPECT_EQ(shelltest::readFile(card::messageWavePath(folder_, 2)), "old");
        }
        for (const com::DispId id : {ReadMessage, WriteMessage, WriteMsgName, WriteCardName})
            EXPECT_TRUE(calls(id).empty()) << id;
    }
}

TEST_F(MessageSets, RestoreReplacesEveryMessageAndSkipsForeignFiles) {
    shelltest::writeFile(card::messageWavePath(folder_, 4), muLaw(100));
    shelltest::writeFile(card::messageWavePath(folder_, 5), "RIFF....WAVEnot mu-law");
    shelltest::writeFile(card::nameListPath(folder_),
                         text::toCp932("カード名 　　　：支店\r\n04 メッセージ名：案内\r\n13 メッセージ名：無視\r\n"));
    dialogs_.expect("復元しますか？", forms::vbYes).expect("メッセージの復元が終了しました。");
    w().cmdRestore_Click();
    EXPECT_EQ(calls(WriteCardName), std::vector<std::string>{"37(支店)"});
    EXPECT_EQ(calls(WriteMessage),
              (std::vector<std::string>{"30(2)()", "30(4)(" + card::messageWavePath(folder_, 4) + ")"}));
    EXPECT_EQ(calls(WriteMsgName), (std::vector<std::string>{"31(2)()", "31(5)()", "31(4)(案内)"}));
}

// Every message goes before any name changes, and the set's names before its messages: a
// card full to its last block refuses a change of a name (107) until its messages are gone,
// and a set that fills the card to its last block leaves no room for one after it.
TEST_F(MessageSets, OnACardFullToItsLastBlockTheMessagesMakeRoomForTheNames) {
    shelltest::writeFile(card::messageWavePath(folder_, 4), muLaw(100));
    shelltest::writeFile(card::nameListPath(folder_), text::toCp932("カード名 　　　：支店\r\n04 メッセージ名：案内\r\n"));
    const std::string wave = "30(4)(" + card::messageWavePath(folder_, 4) + ")";
    const std::pair<bool, std::vector<std::string>> cases[] = {
        {false, {"37(支店)", "30(2)()", "31(2)()", "31(5)()", "31(4)(案内)", wave}},
        {true, {"37(支店)", "30(2)()", "37(支店)", "31(2)()", "31(5)()", "31(4)(案内)", wave}},
    };
    for (const auto& [full, changes] : cases) {
        SCOPED_TRACE(full ? "full" : "with room");
        fake().log.clear();
        fake().results[WriteCardName] = full ? std::deque<std::int32_t>{107, 0} : std::deque<std::int32_t>{0};
        dialogs_.expect("復元しますか？", forms::vbYes).expect("メッセージの復元が終了しました。");
        restoreByHand();
        EXPECT_EQ(dialogs_.pending(), 0u);
        std::vector<std::string> seen;
        for (const auto& e : fake().log)
            if (e.rfind("30(", 0) == 0 || e.rfind("31(", 0) == 0 || e.rfind("37(", 0) == 0) seen.push_back(e);
        EXPECT_EQ(seen, changes);
    }
}

TEST_F(MessageSets, OnlyTheLineThatStartsWithTheKeyNamesTheCard) {
    shelltest::writeFile(card::messageWavePath(folder_, 1), muLaw(100));
    shelltest::writeFile(card::nameListPath(folder_),
                         text::toCp932("カード名 　　　：支店\r\n01 メッセージ名：カード名の案内\r\n"));
    dialogs_.expect("復元しますか？", forms::vbYes).expect("メッセージの復元が終了しました。");
    restoreByHand();
    EXPECT_EQ(calls(WriteCardName), std::vector<std::string>{"37(支店)"});
    const auto names = calls(WriteMsgName);
    EXPECT_NE(std::find(names.begin(), names.end(), "31(1)(カード名の案内)"), names.end());
}

TEST_F(MessageSets, NothingIsErasedForASetTheCardCannotHold) {
    struct Case {
        const char* name;
        std::string wave;
        std::int32_t timeOfEach;
        const char* says;
    };
    // 146-byte files that declare about 2 GB each, and nine real files whose times add up
    // past the 32-bit range.
    const std::string declaresTwoGB = muLaw(100).substr(0, 44) + std::string(102, '\x7f');
    std::string patched = declaresTwoGB;
    patched.replace(40, 4, le32(0x7FFFFF00u));
    const Case cases[] = {
        {"declared data beyond the file", patched, 1000, "に復元するファイルが見つかりませんでした。"},
        {"a sum past 32 bits", muLaw(100), 268435455, "カードの容量が足りません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int ch = 1; ch <= 9; ++ch) shelltest::writeFile(card::messageWavePath(folder_, ch), c.wave);
        fake().results[ByteToTime] = {c.timeOfEach};
        fake().log.clear();
        dialogs_.expect(c.says);
        restoreByHand();
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_TRUE(calls(WriteMessage).empty());
        EXPECT_TRUE(calls(WriteMsgName).empty());
    }
}

TEST_F(MessageSets, RestoreChecksTheCapacity) {
    shelltest::writeFile(card::messageWavePath(folder_, 1), muLaw(100));
    fake().props[CardTime] = com::Variant::i4(999);
    showCard();
    dialogs_.expect("カードの容量が足りません。");
    w().cmdRestore_Click();
    EXPECT_TRUE(calls(WriteMessage).empty());
}

}  // namespace
}  // namespace cardtest
