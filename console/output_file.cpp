// Placeholder until the output file lands.
#include "console/output_file.h"

#include "console/console.h"

namespace zik {

void open_output(Console&, std::string_view, std::source_location) {}
void write_text(Console&, std::string_view, std::source_location) {}
void end_line(Console&, std::source_location) {}
void sync_output(Console&, std::source_location) {}
void close_output(OutputFile&) {}

}  // namespace zik
