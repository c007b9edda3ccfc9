// The JSON codec's routines: unescape, which rewrites the backslash escapes of a string in
// place, decode-json, which reads JSON text as the decoder context's grammar does (the same
// values, the same mark, last line feed and line count on failure, the same errors raised), and
// encode-json, which writes values as the encoder context's writer does.
#pragma once

namespace nuv::json {

// Puts unescape into the decoder context's field and binds load-json's body to decode-json and
// to-json's to encode-json, after the JSON unit has run; internal not-done when load-json or
// to-json is no function of that unit. Allocates.
void bind_routines();
// Finds again the names the routines read (symbols of the writer's fields), over a state restored
// with the routines already bound.
void find_names();

}  // namespace nuv::json
