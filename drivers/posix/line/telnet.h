// Telnet's coding of a line (RFC 854, with BINARY, RFC 856; ECHO, RFC 857; SUPPRESS-GO-AHEAD,
// RFC 858), as a pure piece: the transfer loop hands it the bytes read from the line and from the
// program, and writes what it gives back. IAC (0xFF) is doubled going out and undoubled coming
// in, and commands and subnegotiations are taken out of the data. A direction that is not
// binary follows the network virtual terminal's rule for CR: a CR in the data travels as CR NUL.
//
// The options, each way ("we": the driver does it; "he": the far end does it):
//   BINARY  offered both ways, in either role, and in force both ways from the start: an offer
//           left unanswered is not a refusal. A far end that already has BINARY in force rightly
//           says nothing to it (a board that agreed it with its caller, whose client then stays
//           silent), and some transfer programs on a socket answer only one way on purpose.
//           Only a refusal (WONT, DONT), whenever it comes, turns that direction to the network
//           virtual terminal's coding from then on.
//   SGA     accepted both ways, in either role: no driver sends GA, and a GA that comes is
//           dropped like any command. A server offers it (WILL SGA) as boards do.
//   ECHO    a server offers it (WILL ECHO) and accepts DO ECHO: with WILL ECHO and WILL SGA a
//           client goes to character mode and forwards each byte as it comes. The driver
//           echoes nothing back: during a transfer a board's echo is the transfer's own.
//           A client refuses both ways: a server echoing the transfer's bytes would garble it.
//   others  refused.
// The negotiation follows RFC 1143's Q method: a request is answered only when it changes the
// option, and an answer to one of the driver's own requests is not answered. The driver asks
// only in its opening and never changes its mind, so it needs no queue and no WANTNO state.
// Nothing waits for the answers: the transfer starts at once and they are taken as they come.
// A peer could still keep a loop going by asking again for what was refused, or by switching an
// option off each time it is switched on; so each option each way is refused once (a later
// request for it is ignored), and agreed to at most MaxAgreements times (then refused once,
// and ignored). Switching an option off is always obeyed. A whole connection's answers so come
// to less than 2 KB, however the far end floods, and fit within the codec's fixed limit.
#pragma once

#include <cstddef>
#include <string>

namespace drivers {

class TelnetCodec {
public:
    /// Client: the driver made the connection (telnet:HOST:PORT). Server: a board handed over
    /// its caller's connection (stdin,telnet, fd:N,telnet).
    enum class Role { Client, Server };

    /// How often a peer's request for an option, one way, is agreed to.
    static constexpr unsigned MaxAgreements = 3;
    /// The most bytes of answers kept for takeAnswers(); more than a connection's negotiation
    /// can make, so no answer is ever dropped.
    static constexpr std::size_t AnswersLimit = 4096;

    explicit TelnetCodec(Role role = Role::Client) : role_(role) {}

    /// The driver's requests, to be sent before any data: IAC WILL BINARY, IAC DO BINARY, and
    /// as a server IAC WILL ECHO, IAC WILL SGA.
    std::string opening();

    /// Whether each direction is binary: from opening() on, until the far end refuses it (an
    /// offer not yet answered counts as agreed). Before opening(), and after a refusal, the
    /// network virtual terminal's coding: CR as CR NUL.
    bool sendingBinary() const { return options_[Binary].we.state != Side::Off; }
    bool receivingBinary() const { return options_[Binary].he.state != Side::Off; }

    /// Takes `count` bytes read from the line and writes the data among them to `data`, which
    /// has room for `count` bytes; returns how many it wrote. Only those count as the far
    /// end's traffic: commands (NOP, GA, ...), negotiations and subnegotiations are not data.
    /// Answers to the far end's requests are kept for takeAnswers().
    std::size_t decode(const char* bytes, std::size_t count, char* data);

    /// Codes `count` bytes of data for the line into `coded`, which has room for 2 * `count`
    /// bytes; returns how many it wrote.
    std::size_t encode(const char* data, std::size_t count, char* coded) const;

    /// The answers that decode() has made since the last call, to be sent to the far end: at
    /// most AnswersLimit bytes.
    std::string takeAnswers();

private:
    static constexpr unsigned char Binary = 0;

    // One way of one option, as RFC 1143 keeps it.
    struct Side {
        enum State : unsigned char { Off, On, Asked } state = Off;  // Asked: RFC 1143's WANTYES
        unsigned char agreements = 0;
        bool refused = false;  // refused once: later requests are ignored
    };
    struct Option {
        Side we;  // we WILL: the driver does it
        Side he;  // he WILL, we DO
    };

    bool accepts(unsigned char option, bool ours) const;
    void negotiate(unsigned char verb, unsigned char option);
    void ask(unsigned char verb, unsigned char option, std::string& requests);
    void answer(unsigned char verb, unsigned char option);

    enum class State { Data, CarriageReturn, Command, Verb, Subnegotiation, SubnegotiationCommand };
    Role role_;
    State state_ = State::Data;
    unsigned char verb_ = 0;
    Option options_[256];
    std::string answers_;
};

}  // namespace drivers
