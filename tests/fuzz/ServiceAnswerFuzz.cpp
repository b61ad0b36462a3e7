// Arbitrary bytes as a service answer: extraction, the capacity cut and the number and
// list readings never fail unsafely, and what they give stays consistent with the text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Utf8.h"
#include "web/ServiceAnswer.h"

namespace {

using namespace dialer;

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// A list cut at its separators joins back to the same text.
void CheckList(std::string_view value, char separator) {
    std::string joined;
    for (const std::string_view item : web::SplitList(value, separator)) {
        Check(item.find(separator) == std::string_view::npos);
        joined.append(item).push_back(separator);
    }
    joined.pop_back();
    Check(joined == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string document = platform::SanitizeUtf8(bytes);  // as an answer file reads
    for (const auto kind :
         {web::AnswerKind::kLogin, web::AnswerKind::kBalance, web::AnswerKind::kRate}) {
        const web::ServiceAnswer answer(kind, document);
        for (const web::AnswerTag& tag : web::AnswerTags(kind)) {
            const auto raw = web::ExtractTag(document, tag.name);
            const auto text = answer.Text(tag.name);
            Check(raw.has_value() == text.has_value());
            if (!raw) {
                continue;
            }
            Check(!raw->empty() && raw->data() >= document.data() &&
                  raw->data() + raw->size() <= document.data() + document.size());
            Check(raw->substr(0, text->size()) == *text);  // the cut keeps the front
            Check(platform::TruncateUtf8Chars(*text, tag.capacity) == *text);
            Check(std::isfinite(web::ReadReal(*text)));
            static_cast<void>(web::ReadInteger(*text));
            CheckList(*text, ';');
            CheckList(*text, ',');
        }
    }
    // The raw bytes too, as a value that never went through an answer file.
    static_cast<void>(web::ExtractTag(bytes, "TransID"));
    static_cast<void>(web::ReadInteger(bytes));
    Check(std::isfinite(web::ReadReal(bytes)));
    CheckList(bytes, ';');
    return 0;
}
