#pragma once
// The desktops the windows are tried under: the tests' platform as it comes, and a 16 pt
// font as a desktop's platform theme hands its programs one.
#include <QFont>

#include <ostream>
#include <string>

namespace fittest {

enum class Desktop { Plain, LargeFont };

std::string desktopName(Desktop desktop);
inline void PrintTo(Desktop desktop, std::ostream* out) { *out << desktopName(desktop); }

// The application under a desktop's look for the life of the object; the look it had comes
// back after it. Made before the windows are, as a desktop's look is there before a program.
class DesktopLook {
public:
    explicit DesktopLook(Desktop desktop);
    ~DesktopLook();
    DesktopLook(const DesktopLook&) = delete;
    DesktopLook& operator=(const DesktopLook&) = delete;

private:
    QFont font_;
};

}  // namespace fittest
