/*
 * Raises engine errors in user-facing words. A number with its own text has its first "|" replaced
 * by the item and is raised with that description. Any other number is raised with the item
 * through raiseWith.
 */
#include "engine_texts.h"

#include <string>

#include "runtime/error.h"

namespace dao::detail {
namespace {

// '|' stands for the item named.
const char* userText(long number) {
    switch (number) {
    case 3024: return "ファイル '|' が見つかりません。";
    case 3026: return "ディスクの空き容量が不足しています。";
    case 3027: return "データベースが読み取り専用のため、更新できません。";
    case 3035: return "処理に使える資源の上限を超えました。";
    case 3043: return "ディスクの読み書きでエラーが発生しました。";
    case 3044: return "'|' は有効なパスではありません。";
    case 3049: return "データベース '|' を開けません。ファイルが壊れている可能性があります。";
    case 3051: return "ファイル '|' を開けません。ほかのプログラムが使用中か、アクセスが許可されていません。";
    case 3343: return "'|' はデータベースとして認識できない形式です。";
    default: return nullptr;
    }
}

}  // namespace

void raiseEngine(long number, std::string_view item) {
    const char* text = userText(number);
    if (!text) runtime::raiseWith(number, item);
    std::string description(text);
    // Only the first "|" is replaced, and the item goes in as it is.
    if (auto bar = description.find('|'); bar != std::string::npos) description.replace(bar, 1, item);
    runtime::raise(number, std::move(description));
}

}  // namespace dao::detail
