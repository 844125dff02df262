// The run's locale is the one its environment asks for: a locale missing from the system
// would leave the run in C and prove nothing about the locale asked for.
#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cstdlib>
#include <string>

namespace fittest {
namespace {

TEST(Locale, TheRunIsInTheLocaleItsEnvironmentNames) {
    const char* asked = std::getenv("LC_ALL");
    if (!asked || !*asked) GTEST_SKIP() << "no locale asked for";
    const char* set = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(std::string(set), asked);
    if (std::string(asked).rfind("ja_JP", 0) == 0) {
        EXPECT_EQ(QLocale::system().language(), QLocale::Japanese);
    }
}

}  // namespace
}  // namespace fittest
