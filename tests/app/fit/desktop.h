#pragma once
// The desktops the windows are tried under: the tests' platform as it comes, a 16 pt font
// as a desktop's platform theme hands its programs one, and adwaita-qt6's dark style with
// its own palette, where it is installed.
#include <QFont>
#include <QPalette>
#include <QString>

#include <ostream>
#include <string>

namespace fittest {

enum class Desktop { Plain, LargeFont, DarkStyle };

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

    // Why the look could not be had (its style is not installed); empty when it is there.
    const std::string& missing() const { return missing_; }

private:
    QString style_;
    QFont font_;
    QPalette palette_;
    std::string missing_;
};

}  // namespace fittest
