// Leaks on every input that starts with 'L': fuzz/run uses it to check that leaks are caught here.
#include <cstddef>
#include <cstdint>

static volatile void* sink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0 && data[0] == 'L') sink = new char[size];
    return 0;
}
