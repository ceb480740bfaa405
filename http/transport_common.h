#pragma once

#include <string_view>

#include "http/http_transport.h"

namespace vendrel {

// Rules that every transport applies the same way.

// Whether the header text has a line of the given name (ASCII case ignored), followed by ":" or by
// ";" (the form that asks for an empty header).
bool HasHeaderLine(std::string_view headerText, std::string_view name);

// Whether a host is made only of letters, digits, ".", "-" and "_": anything else is never looked
// up, so odd bytes cannot reach a name resolver or a request line.
bool IsPlainHost(std::string_view host);

// The path as a request line carries it: bytes a URL parser rejects (space, controls, non-ASCII)
// percent-encoded, everything else as it is.
Text EscapeRequestPath(std::string_view path);

// The last step of every exchange: a response refused whole (too large, past the total limit, a
// proxy's demand for credentials) keeps neither body nor headers, and header lines without the
// empty line that ends them are no response's headers (a complete exchange with such lines counts
// as a lost connection).
void FinishExchange(ExchangeResult& result);

}  // namespace vendrel
