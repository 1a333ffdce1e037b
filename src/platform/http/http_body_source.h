#pragma once

#include <cstddef>

// A request body produced piece by piece while it is sent, so that a large body never has
// to sit in one buffer. The HTTP layer pulls the pieces in order; when the server asks for
// authentication first, it rewinds the source and pulls the body again.
class HttpBodySource
{
public:
    virtual ~HttpBodySource() = default;

    // Copies up to `capacity` bytes of the body's next piece into `buffer` and returns how
    // many; 0 at the end. A source may give fewer bytes than asked for (a piece of its own
    // size); the layer then asks again.
    virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;

    // Starts the body again from its first byte; false when that is impossible.
    virtual bool Rewind() = 0;
};
