/*
 * Decodes one binary event record and prints it as a line of log text. A fixed head of 22 bytes
 * holds the level, time, event code and six lengths; the strings follow back to back, in the order
 * of their lengths. The printed message is looked up by the code, with the four arguments filled
 * in. A record that is cut short or gives no usable message is dropped without a word, and the
 * result is 0 in every case.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "step_helpers.h"
#include "velm/core/eventtext.h"

namespace {

// Reads the big-endian fields of a record body, refusing to run past its end.
class BodyReader {
public:
    BodyReader(const unsigned char *body, size_t size) : body_(body), size_(size) {}
    bool u16(uint32_t &v) { return number(2, v); }
    bool u32(uint32_t &v) { return number(4, v); }
    bool text(uint32_t length, std::string &out) {
        // Comparing with what is left keeps pos_ at or below size_, so the subtraction cannot wrap
        // below zero.
        if (length > size_ - pos_) return false;
        out.assign(reinterpret_cast<const char *>(body_ + pos_), length);
        pos_ += length;
        return true;
    }

private:
    bool number(size_t width, uint32_t &v) {
        if (width > size_ - pos_) return false;
        v = 0;
        // The first byte is the highest: 01 02 gives 258.
        for (size_t i = 0; i < width; ++i) v = (v << 8) | body_[pos_ + i];
        pos_ += width;
        return true;
    }
    const unsigned char *body_;
    size_t size_;
    size_t pos_ = 0;
};

const char *level_word(uint32_t level) {
    switch (level) {
        case 3: return "err";
        case 2: return "warning";
        default: return "info";
    }
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

extern "C" int EventRecordToText(FILE *fp, const unsigned char *pBody, size_t cbBody) {
    if (!fp || !pBody) return 0;
    BodyReader reader(pBody, cbBody);
    uint32_t level, time, text_len, user_len, code, arg_len[4];
    std::string text, user, args[4];
    if (!reader.u16(level) || !reader.u32(time) || !reader.u16(text_len) || !reader.u16(user_len) ||
        !reader.u32(code)) {
        return 0;
    }
    for (uint32_t &length : arg_len) {
        if (!reader.u16(length)) return 0;
    }
    // The record's own text is read only to move past it to the user name; it is not printed.
    if (!reader.text(text_len, text) || !reader.text(user_len, user)) return 0;
    for (int i = 0; i < 4; ++i) {
        if (!reader.text(arg_len[i], args[i])) return 0;
    }
    char *event_text =
        VELMEventTextGet(code, "enu", args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str());
    // A line break from the record would forge further lines of the log.
    if (event_text && *event_text && !has_line_break(event_text) && !has_line_break(user)) {
        std::fprintf(fp, "%s\t%s\t%s:\t%s\n", level_word(level), VELMEventTimeStrGet(static_cast<time_t>(time)),
                     user.c_str(), event_text);
    }
    // Reached whether or not a line was printed; free accepts a null pointer.
    std::free(event_text);
    return 0;
}
