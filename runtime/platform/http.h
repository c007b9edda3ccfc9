// read and write of an http or https url!: one request over host/http, the response turned
// into text, lines, bytes or, with /info, a block of its status, headers and body.
#pragma once

#include <string>

#include "runtime/cell.h"

namespace nuv::http {

// Puts read and write into url!'s dispatch row; runs after the datatypes are registered.
void init();

// The bytes of the url!: the body of a GET of an http or https one (access no-connect when no
// response comes), else what read/binary of the port its scheme makes answers (a binary!'s
// bytes, a string!'s UTF-8, another value's mold); an unknown scheme raises access
// unknown-scheme.
std::string read_bytes(const Cell* url);

}  // namespace nuv::http
