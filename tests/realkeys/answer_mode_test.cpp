// The answer-mode grid 応答録音 of the pattern editor by keys: Space switches the channel of
// the row with the cursor, as a click on it does; on the 停止 row it only beeps.
#include <QApplication>
#include <QTableWidget>

#include <memory>

#include "../app/patterns/patterns_fixture.h"
#include "forms/grid.h"
#include "patterns/frm_pattern.h"
#include "real_x.h"

namespace {

class AnswerModes : public realx::OnDisplay<patterntest::Document> {
protected:
    void SetUp() override {
        OnDisplay::SetUp();
        gfBrandMode = vbTrue;
    }
};

TEST_F(AnswerModes, SpaceSwitchesTheRowWithTheCursor) {
    // Channel 2 records, so the grid shows as the pattern opens.
    exec("UPDATE tblMessage SET fldAnsRec = True WHERE fldCh = 2");
    auto editor = std::make_unique<frmPattern>();
    editor->msbShowForm(1);
    ASSERT_TRUE(realx::showActive(*editor));
    forms::Grid& grid = *editor->sstAnsRec();
    ASSERT_TRUE(grid.isVisible());
    grid.table()->setFocus();
    realx::Keyboard keyboard;
    struct Case {
        int row;
        const char* cell;  // after the Space; the 停止 row holds none
        int recording;     // channels recording after it
        int beeps;
    };
    // Row r is channel r - 1.
    for (const Case& c : {Case{4, "1", 2, 0}, Case{3, "0", 1, 0}, Case{4, "0", 0, 0}, Case{1, nullptr, 0, 1}}) {
        SCOPED_TRACE(c.row);
        forms::resetBeepCount();
        grid.setActiveCell(1, c.row);
        realx::Steps steps;
        steps.then([&] { return keyboard.tap({"space"}), true; }).then([&] { return keyboard.delivered(); });
        ASSERT_TRUE(steps.run());
        if (c.cell) {
            EXPECT_EQ(grid.text(1, c.row), c.cell);
        }
        EXPECT_EQ(intOf("SELECT Count(*) FROM tblMessage WHERE fldAnsRec AND fldCh Between 1 And 9"), c.recording);
        EXPECT_EQ(forms::beepCount(), c.beeps);
    }
}

}  // namespace
