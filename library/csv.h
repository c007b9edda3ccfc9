// The CSV codec's routines: csv-rows and csv-width, with which load-csv reads the lines' fields
// and checks the rows' lengths, and csv-line and csv-lines, with which to-csv writes lines.
#pragma once

namespace nuv::csv {

// Binds load-csv's body to csv-rows and csv-width, and the bodies of to-csv-line and
// encode-blocks (in the codec's context) to csv-line and csv-lines, after the CSV unit has run;
// internal not-done when any of them is no function there. Allocates.
void bind_routines();

}  // namespace nuv::csv
