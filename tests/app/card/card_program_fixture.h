#pragma once
// The program folder with the card window on the real control, driver and emulated
// reader: what a test of the whole road to the card stands on. A test puts its cards in
// the reader and then starts the program (`started()`).
#include <memory>

#include "../shell/shell_fixture.h"
#include "card/window.h"
#include "com/registry.h"
#include "emulated_reader.h"

namespace cardtest {

class CardProgram : public shelltest::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        reader_ = emulatedReader();
        ASSERT_NE(reader_, nullptr);
        com::registerLibraryClass(card::kControlClass, shelltest::builtMasterDat().parent_path() / "libRDXKVM58.so");
        wizard::registerPage(5, [](QWidget* p) { return new frmCard(p); });
    }
    void TearDown() override {
        page_.reset();
        wizard::registerPage(5, {});
        com::unregisterClass(card::kControlClass);
        ProgramFolder::TearDown();
    }

    emulator::Reader* reader_ = nullptr;
    std::unique_ptr<frmCard> page_;
};

}  // namespace cardtest
