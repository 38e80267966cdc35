// Stamped lines: the text of the line buffer with the record's time in the stamp column.
#include "output/stamped_line.h"

#include "output/context.h"

namespace zolk {

void print_with_stamp(Context& c)
{
    std::string_view text = c.line_buffer.view();
    c.out.write(text);
    if (text.size() < stamp_column) c.out.fill(' ', stamp_column - text.size());
    print_stamp(c);
}

void print_stamp(Context& c)
{
    c.out.write(c.run.time_text.view());  // "%s secs\n"
    c.out.write(" secs\n");
}

void print_pid_line(Context& c)
{
    c.out.write(c.run.pid_text.view());
    c.out.put('\n');
}

void print_with_stamp_and_pid_line(Context& c)
{
    print_with_stamp(c);
    print_pid_line(c);
}

}  // namespace zolk
