// Telnet's coding of a line (RFC 854, with the BINARY option of RFC 856), as a pure piece: the
// relay hands it the bytes read from the line and from the program, and writes what it gives
// back. The driver asks for BINARY both ways, accepts it both ways and refuses every other
// option; IAC (0xFF) is doubled going out and undoubled coming in, and commands and
// subnegotiations are taken out of the data. A direction that is not binary follows the
// network virtual terminal's rule for CR: a CR in the data travels as CR NUL.
#pragma once

#include <cstddef>
#include <string>

namespace drivers {

class TelnetCodec {
public:
    /// The driver's requests, to be sent before any data: IAC WILL BINARY, IAC DO BINARY.
    std::string opening();

    /// True once the far end has answered the WILL BINARY of opening(), yes or no: from then
    /// on the driver knows how to code the data it sends.
    bool sendingSettled() const { return sending_.settled; }
    bool sendingBinary() const { return sending_.on; }
    bool receivingBinary() const { return receiving_.on; }

    /// Takes `count` bytes read from the line and writes the data among them to `data`, which
    /// has room for `count` bytes; returns how many it wrote. Answers to the far end's
    /// requests are kept for takeAnswers().
    std::size_t decode(const char* bytes, std::size_t count, char* data);

    /// Codes `count` bytes of data for the line into `coded`, which has room for 2 * `count`
    /// bytes; returns how many it wrote.
    std::size_t encode(const char* data, std::size_t count, char* coded) const;

    /// The answers that decode() has made since the last call, to be sent to the far end.
    std::string takeAnswers();

private:
    // One direction of the BINARY option (RFC 1143's states, without a queue).
    struct Option {
        bool on = false;
        bool asked = false;    // our request is out and unanswered
        bool settled = false;  // the request has had its answer
    };

    void negotiate(unsigned char verb, unsigned char option);

    enum class State { Data, CarriageReturn, Command, Verb, Subnegotiation, SubnegotiationCommand };
    State state_ = State::Data;
    unsigned char verb_ = 0;
    Option sending_;    // we WILL: our data is binary
    Option receiving_;  // he WILL (we DO): his data is binary
    std::string answers_;
};

}  // namespace drivers
