// Space held on a button that asks before it deletes, Enter held on 次へ: the server repeats it while the
// question opens, and none of its repeats may answer the question. The question stays open
// until a key pressed afresh answers it.
#include <QApplication>
#include <QMessageBox>

#include <memory>

#include "../app/calendar/calendar_fixture.h"
#include "../app/patterns/patterns_fixture.h"
#include "calendar/holiday_editor.h"
#include "forms/controls.h"
#include "patterns/frm_pattern.h"
#include "real_x.h"

namespace {

using namespace std::chrono_literals;
using patterntest::hm;

struct HeldKey {
    const char* name;  // as the server names it
    int qtKey;
};
const HeldKey kSpace{"space", Qt::Key_Space};
const HeldKey kEnter{"Return", Qt::Key_Return};

// Holds the key on the focused button for two seconds, then notes the question left open and
// what `look` reads of the document under it, and answers the box with a fresh Esc (いいえ).
struct Held {
    std::string asked;
    std::string seenUnderBox;
    int presses = 0;
};
Held holdAndAnswer(const HeldKey& key, const std::function<std::string()>& look) {
    realx::Keyboard keyboard;
    Held held;
    realx::Steps steps;
    steps.then([&] { return keyboard.hold(key.name, 2s), true; })
        .then([&] { return keyboard.delivered(); })
        .then([&] {
            if (QMessageBox* box = realx::openBox()) held.asked = box->text().toStdString();
            held.seenUnderBox = look();
            keyboard.tap({"Escape"});
            return true;
        })
        .then([&] { return keyboard.delivered() && !realx::openBox(); });
    EXPECT_TRUE(steps.run()) << "stopped at step " << steps.done();
    held.presses = keyboard.presses(key.qtKey);
    return held;
}

class WeekdayPage : public realx::OnDisplay<patterntest::Document> {};

TEST_F(WeekdayPage, SpaceHeldOnDeleteAnswersNotItsQuestion) {
    addSteps(1, {{hm(9, 0), 1}, {hm(18, 0), 0}});
    auto editor = std::make_unique<frmPattern>();
    editor->msbShowForm(1);
    ASSERT_TRUE(realx::showActive(*editor));
    editor->cmdDel()->setFocus();
    const Held held = holdAndAnswer(kSpace, [&] { return std::to_string(steps(1).size()); });
    EXPECT_GT(held.presses, 5) << "the server did not repeat the held key";
    EXPECT_EQ(held.asked, "日曜日スケジュールを削除してもよろしいですか？");
    EXPECT_EQ(held.seenUnderBox, "2") << "the steps were cleared under the question";
    EXPECT_EQ(steps(1).size(), 2u);
}

class HolidayEditor : public realx::OnDisplay<caltest::Document> {
protected:
    static std::string ruleNames() {
        std::string names;
        for (auto rs = gdbWork.openRecordset("SELECT fldName FROM tblSyukujitu WHERE Not fldDay = 0 ORDER BY fldMonth, fldDay");
             !rs.eof(); rs.moveNext())
            names += rs["fldName"].toText() + ",";
        return names;
    }
};

// 削除 on the rule 建国記念の日, and 既定値を読み込む over a rule renamed by the user.
TEST_F(HolidayEditor, SpaceHeldOnDeleteOrDefaultsAnswersNotItsQuestion) {
    exec("UPDATE tblSyukujitu SET fldName = 'お正月' WHERE fldMonth = 1 AND fldDay = 1");
    const std::string before = ruleNames();
    ASSERT_NE(before.find("お正月,"), std::string::npos);
    ASSERT_NE(before.find("建国記念の日,"), std::string::npos);
    struct Case {
        forms::CommandButton* frmSyukujitu::*button;
        const char* asked;
    };
    for (const Case& c : {Case{&frmSyukujitu::cmdDelete, "削除してもいいですか？"},
                          Case{&frmSyukujitu::cmdReadMaster, "祝日を既定値と置き換えてもいいですか？"}}) {
        SCOPED_TRACE(c.asked);
        auto editor = std::make_unique<frmSyukujitu>();
        editor->Form_Load();
        editor->selectRow(4);
        ASSERT_EQ(editor->txtComment->text().toStdString(), "建国記念の日");
        ASSERT_TRUE(realx::showActive(*editor));
        ((*editor).*c.button)->setFocus();
        const Held held = holdAndAnswer(kSpace, ruleNames);
        EXPECT_GT(held.presses, 5) << "the server did not repeat the held key";
        EXPECT_NE(held.asked.find(c.asked), std::string::npos) << held.asked;
        EXPECT_EQ(held.seenUnderBox, before);
        EXPECT_EQ(ruleNames(), before);
    }
}

class CalendarPage : public realx::OnDisplay<caltest::Calendar> {
protected:
    realx::Host host_;
};

// Enter held on 次へ: one step on, and the question the next step opens with (as the card
// page asks whether to initialise the card) waits for a key pressed afresh.
TEST_F(CalendarPage, EnterHeldOnNextAnswersNotTheNextStepsQuestion) {
    host_.onNext = "初期化されていません。\r\n今すぐ初期化しますか？";
    frmSchedule& page = load();
    ASSERT_TRUE(realx::showActive(page));
    page.cmdNext->setFocus();
    const Held held = holdAndAnswer(kEnter, [&] { return std::to_string(host_.answers.size()); });
    EXPECT_GT(held.presses, 5) << "the server did not repeat the held key";
    EXPECT_EQ(held.asked, "初期化されていません。\r\n今すぐ初期化しますか？");
    EXPECT_EQ(held.seenUnderBox, "0") << "the question was answered under the held key";
    EXPECT_EQ(host_.next, 1);
    EXPECT_EQ(host_.answers, std::vector<int>{forms::vbNo});
}

}  // namespace
