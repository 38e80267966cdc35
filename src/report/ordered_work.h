// Work on a run of inputs by several threads, its texts written out in the inputs' order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "output/report_writer.h"

namespace zolk {

class OrderedWork {
public:
    // work(input, w) writes an input's text into w; it runs on any of the threads at once.
    using Work = std::function<void(std::string_view input, ReportWriter& w)>;

    // With `jobs` threads (none: what hand() is given is worked on at once, by the caller);
    // 2 * jobs inputs are held at most, with their texts.
    OrderedWork(unsigned jobs, ReportWriter& out, Work work);
    ~OrderedWork();
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Takes input's contents (input is left empty) and hands them to a thread; while it waits
    // for room, it writes out, in order, the texts of those handed before. False once out has failed.
    bool hand(std::string& input);
    // Writes out the texts of every input handed and ends the threads. False once out has failed.
    bool finish();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace zolk
