// The telnet codec: the command parser, the option negotiation and the data's escaping.
#include "line/telnet.h"

namespace drivers {
namespace {

constexpr unsigned char Iac = 255;
constexpr unsigned char Dont = 254;
constexpr unsigned char Do = 253;
constexpr unsigned char Wont = 252;
constexpr unsigned char Will = 251;
constexpr unsigned char Subnegotiate = 250;
constexpr unsigned char SubnegotiationEnd = 240;
constexpr unsigned char Echo = 1;
constexpr unsigned char SuppressGoAhead = 3;
constexpr char CarriageReturn = '\r';

std::string command(unsigned char verb, unsigned char option) {
    return std::string{static_cast<char>(Iac), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

std::string TelnetCodec::opening() {
    std::string requests;
    ask(Will, Binary, requests);
    ask(Do, Binary, requests);
    if (role_ == Role::Server) {
        ask(Will, Echo, requests);
        ask(Will, SuppressGoAhead, requests);
    }
    return requests;
}

std::string TelnetCodec::takeAnswers() {
    std::string answers;
    answers.swap(answers_);
    return answers;
}

void TelnetCodec::ask(unsigned char verb, unsigned char option, std::string& requests) {
    (verb == Will ? options_[option].we : options_[option].he).state = Side::Asked;
    requests += command(verb, option);
}

// `ours`: whether the driver would do it (a DO) rather than the far end (a WILL).
bool TelnetCodec::accepts(unsigned char option, bool ours) const {
    switch (option) {
    case Binary:
    case SuppressGoAhead: return true;
    case Echo: return ours && role_ == Role::Server;
    default: return false;
    }
}

void TelnetCodec::answer(unsigned char verb, unsigned char option) {
    // Never reached by the negotiation's own bounds; the limit holds whatever they become.
    if (answers_.size() + 3 <= AnswersLimit) answers_ += command(verb, option);
}

// RFC 1143's Q method for one request, with the bounds of the header against a peer that never
// stops asking.
void TelnetCodec::negotiate(unsigned char verb, unsigned char option) {
    const bool ours = verb == Do || verb == Dont;
    Side& side = ours ? options_[option].we : options_[option].he;
    const unsigned char agree = ours ? Will : Do;
    const unsigned char refuse = ours ? Wont : Dont;
    if (verb == Wont || verb == Dont) {
        // Always obeyed, whenever it comes: a refusal of the driver's own offer (WANTYES to NO)
        // is not answered, switching off what was on is.
        if (side.state == Side::On) answer(refuse, option);
        side.state = Side::Off;
        return;
    }
    if (side.state == Side::Asked) {  // the answer to the driver's own request
        side.state = Side::On;
        return;
    }
    if (side.state == Side::On || side.refused) return;
    if (accepts(option, ours) && side.agreements < MaxAgreements) {
        ++side.agreements;
        side.state = Side::On;
        answer(agree, option);
    } else {
        side.refused = true;
        answer(refuse, option);
    }
}

std::size_t TelnetCodec::decode(const char* bytes, std::size_t count, char* data) {
    std::size_t written = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        switch (state_) {
        case State::CarriageReturn:
            state_ = State::Data;
            if (byte == 0) break;  // CR NUL is a CR alone
            [[fallthrough]];
        case State::Data:
            if (byte == Iac) {
                state_ = State::Command;
            } else {
                data[written++] = static_cast<char>(byte);
                if (byte == CarriageReturn && !receivingBinary()) state_ = State::CarriageReturn;
            }
            break;
        case State::Command:
            state_ = State::Data;
            if (byte == Iac) {
                data[written++] = static_cast<char>(byte);
            } else if (byte == Will || byte == Wont || byte == Do || byte == Dont) {
                verb_ = byte;
                state_ = State::Verb;
            } else if (byte == Subnegotiate) {
                state_ = State::Subnegotiation;
            }  // any other command (NOP, GA, AYT, ...) carries no data
            break;
        case State::Verb:
            negotiate(verb_, byte);
            state_ = State::Data;
            break;
        case State::Subnegotiation:
            if (byte == Iac) state_ = State::SubnegotiationCommand;
            break;
        case State::SubnegotiationCommand:
            state_ = byte == SubnegotiationEnd ? State::Data : State::Subnegotiation;
            break;
        }
    }
    return written;
}

std::size_t TelnetCodec::encode(const char* data, std::size_t count, char* coded) const {
    std::size_t written = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const char byte = data[index];
        coded[written++] = byte;
        if (static_cast<unsigned char>(byte) == Iac) coded[written++] = byte;
        else if (byte == CarriageReturn && !sendingBinary()) coded[written++] = '\0';
    }
    return written;
}

}  // namespace drivers
