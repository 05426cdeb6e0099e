// Operating-system independent code only: reading, splitting and classifying the command tail.
#include "intake/command_tail.h"

namespace {

struct Keyword {
    TextView text;
    TextView TransferRequest::*field;
    std::size_t valueLength;  // how many characters after the keyword form the value
};

constexpr std::size_t WholeRest = static_cast<std::size_t>(-1);

// Searched in this order; the first row that matches decides.
constexpr Keyword keywordTable[] = {
    {"BAUD=", &TransferRequest::baud, WholeRest},
    {"PORT=", &TransferRequest::port, WholeRest},
    {"MODE=", &TransferRequest::mode, 1},
    {"PROTOCOL=", &TransferRequest::protocol, 3},
};

bool startsWithIgnoringCase(TextView word, TextView keyword) {
    if (word.length < keyword.length) return false;
    for (std::size_t i = 0; i < keyword.length; ++i)
        if (toUpperAscii(word[i]) != keyword[i]) return false;
    return true;
}

void upperCaseInPlace(char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) text[i] = toUpperAscii(text[i]);
}

}  // namespace

MutableText trimCommandTail(MutableText tail, bool upperCaseWholeTail, char wordSeparator) {
    std::size_t start = 0;
    if (wordSeparator == ' ')
        while (start < tail.length && tail.data[start] == ' ') ++start;
    MutableText trimmed{tail.data + start, tail.length - start};
    if (upperCaseWholeTail) upperCaseInPlace(trimmed.data, trimmed.length);
    return trimmed;
}

CommandWords splitCommandTail(TextView commandTail, char wordSeparator) {
    CommandWords result;
    std::size_t wordStart = 0;
    // The position one past the end stands for the appended separator.
    for (std::size_t i = 0; i <= commandTail.length; ++i) {
        if (i < commandTail.length && commandTail[i] != wordSeparator) continue;
        if (result.count < MaxCommandWords)
            result.words[result.count++] = TextView(commandTail.data + wordStart, i - wordStart);
        ++result.wordsSeen;
        wordStart = i + 1;
    }
    return result;
}

TransferRequest parseCommandTail(MutableText commandTail, char wordSeparator) {
    TransferRequest request;
    const CommandWords split = splitCommandTail(TextView(commandTail.data, commandTail.length), wordSeparator);
    if (split.wordsSeen > MaxCommandWords) {
        request.capacityError = CapacityError::TooManyWords;
        return request;
    }
    for (std::size_t w = 0; w < split.count; ++w) {
        const TextView word = split.words[w];
        const Keyword* match = nullptr;
        for (const Keyword& keyword : keywordTable) {
            if (startsWithIgnoringCase(word, keyword.text)) {
                match = &keyword;
                break;
            }
        }
        if (match != nullptr) {
            // The word is a view into the mutable tail, so it may be upper-cased where it stands.
            upperCaseInPlace(commandTail.data + (word.data - commandTail.data), word.length);
            request.*(match->field) = word.slice(match->text.length, match->valueLength);
        } else if (request.fileNames.count < MaxFileNames) {
            request.fileNames.names[request.fileNames.count++] = word;
        } else {
            request.capacityError = CapacityError::TooManyFileNames;
            return request;
        }
    }
    return request;
}
