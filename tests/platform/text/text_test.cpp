/*
 * Checks the text helpers: conversion between UTF-8 and CP932 with '?' for what cannot be
 * converted in either direction, three checks of what a name keeps in CP932, byte lengths and
 * byte-bounded cuts counted in CP932 bytes, and conversion between half-width and full-width
 * forms. The case tables are checked in both directions or against several helpers at once.
 */
#include <gtest/gtest.h>

#include "text/text.h"

using namespace text;

TEST(Cp932, HoldsTheWindowsOnlyCharacters) {
    // U+FF5E and U+FF0D exist in CP932 but not in glibc's SHIFT_JIS.
    EXPECT_EQ(toCp932("～"), "\x81\x60");
    EXPECT_EQ(toCp932("－"), "\x81\x7C");
    EXPECT_EQ(fromCp932("\x81\x60\x81\x7C"), "～－");
    // Mixed ASCII, half-width kana, kanji and circled numbers come back unchanged from a round
    // trip.
    const std::string mixed = "KV-M58Sﾃﾞｰﾀ入力ｿﾌﾄ ①～③";
    EXPECT_EQ(fromCp932(toCp932(mixed)), mixed);
    EXPECT_EQ(toCp932("ｱ"), "\xB1");
}

TEST(Cp932, UnrepresentableAndBrokenInputBecomeQuestionMarks) {
    // Each unreadable piece becomes one '?' while its neighbours are kept: an emoji with no CP932
    // form, a byte that is not UTF-8, a lead byte with nothing after it, and a lone byte fromCp932
    // cannot read.
    EXPECT_EQ(toCp932("a😀b"), "a?b");
    EXPECT_EQ(toCp932("a\xFF" "b"), "a?b");
    EXPECT_EQ(fromCp932("a\x81"), "a?");
    EXPECT_EQ(fromCp932("\xA0x"), "?x");
}

TEST(Cp932, WhatTheCardHoldsOfAName) {
    struct Case { const char* text; const char* kept; bool encodes; };
    const Case cases[] = {
        {"①㈱髙ｱｲｳﾞ", "①㈱髙ｱｲｳﾞ", true},  // NEC and IBM extensions, half-width kana
        {"𠮷田", "田", false},                 // outside the BMP
        {"😀a😀", "a", false},
        {"é", "", false},
        {"a\xFF" "b", "ab", false},             // not UTF-8
        {"〜¥", "～\\", true},                // forms that read back as other characters
        {"", "", true},
    };
    // keepCp932 keeps what survives a round trip, turning forms that encode as another character
    // into that character and dropping the rest; holdsInCp932 is true only when nothing changes;
    // encodesInCp932 is true when nothing would be dropped, even if some characters read back
    // differently, as the 〜¥ case shows.
    for (const auto& c : cases) {
        EXPECT_EQ(keepCp932(c.text), c.kept) << c.text;
        EXPECT_EQ(holdsInCp932(c.text), std::string(c.text) == c.kept) << c.text;
        EXPECT_EQ(encodesInCp932(c.text), c.encodes) << c.text;
    }
}

TEST(ByteCounts, LengthAndTheTwentyByteCut) {
    struct Case { const char* text; int bytes; const char* cut20; };
    const Case cases[] = {
        {"", 0, ""},
        {"abc", 3, "abc"},
        {"日曜日スケジュール", 18, "日曜日スケジュール"},
        {"特定日スケジュールＡのコピー", 28, "特定日スケジュールＡ"},
        {"a特定日スケジュールＡのコピー", 29, "a特定日スケジュール"},  // 19 bytes: no half character
        {"ﾃﾞｰﾀ入力ｿﾌﾄ", 11, "ﾃﾞｰﾀ入力ｿﾌﾄ"},
        {"12345678901234567890X", 21, "12345678901234567890"},
        {"1234567890123456789あ", 21, "1234567890123456789"},
    };
    // lenB counts two bytes per full-width character and one per ASCII or half-width kana. leftB
    // keeps the longest run of whole characters within the limit: 'a' plus nine full-width
    // characters is 19 bytes, and the tenth would make 21, so the cut stops at 19.
    for (const auto& c : cases) {
        EXPECT_EQ(lenB(c.text), c.bytes) << c.text;
        EXPECT_EQ(leftB(c.text, 20), c.cut20) << c.text;
        EXPECT_LE(lenB(leftB(c.text, 20)), 20);
    }
    EXPECT_EQ(leftB("あいう", 3), "あ");
    EXPECT_EQ(leftB("あいう", 0), "");
    // A limit of zero or below gives an empty string.
    EXPECT_EQ(leftB("あいう", -1), "");
}

TEST(Width, WideAndNarrowForms) {
    struct Case { const char* narrow; const char* wide; };
    const Case cases[] = {
        {"2005", "２００５"},
        {"A-z ~", "Ａ－ｚ　～"},
        {"ｼﾞ", "ジ"},
        {"ﾊﾟﾋﾞｳﾞ", "パビヴ"},
        {"ﾃﾞｰﾀ入力ｿﾌﾄ", "データ入力ソフト"},
        {"｢ｱ｣､｡･", "「ア」、。・"},
        {"ひらがな漢字", "ひらがな漢字"},
    };
    // Each pair converts both ways: ASCII to full-width forms, space and tilde included;
    // half-width kana plus voicing mark to one composed kana; half-width brackets and punctuation
    // to full-width; hiragana and kanji have no narrow form and pass unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(toWide(c.narrow), c.wide) << c.narrow;
        EXPECT_EQ(toNarrow(c.wide), c.narrow) << c.wide;
    }
    // A mark that cannot combine stays a mark of its own.
    EXPECT_EQ(toWide("ｱﾞ"), "ア゛");
    EXPECT_EQ(toNarrow("ア゛"), "ｱﾞ");
    // Katakana without a half-width form are kept.
    EXPECT_EQ(toNarrow("ヵヶ"), "ヵヶ");
}
