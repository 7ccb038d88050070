// SPDX-License-Identifier: MIT
#include "transformer.h"

#include <span>
#include <string>

#include "arguments.h"
#include "buffers.h"
#include "settings.h"

namespace skelvane::python {

py::object StreamTransformer::Feed(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("Transformer.feed", args, kwargs,
                      {{"data", py::object()}, {"out", py::none()}});
    const BufferView input(a["data"], "data", true);
    skelvane::Transformer& t = Open("feed");
    const Busy busy(busy_, "feed");
    return Into(a["out"], t.FeedSize(input.bytes().size()), input.bytes(),
                [&](std::span<uint8_t> output) { t.FeedInto(input.bytes(), output); });
}

py::object StreamTransformer::Finish(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("Transformer.finish", args, kwargs, {{"out", py::none()}});
    skelvane::Transformer& t = Open("finish");
    const Busy busy(busy_, "finish");
    return Into(a["out"], t.FinishSize(), {},
                [&](std::span<uint8_t> output) { t.FinishInto(output); });
}

void StreamTransformer::Close() {
    if (busy_) throw py::value_error("Transformer.close: a call on another thread is running");
    transformer_.reset();
}

StreamTransformer::Busy::Busy(bool& flag, const char* call) : flag_(flag) {
    if (flag_)
        throw py::value_error(std::string("Transformer.") + call +
                              ": a call on another thread is running on this Transformer");
    flag_ = true;
}

skelvane::Transformer& StreamTransformer::Open(const char* call) {
    if (!transformer_)
        throw py::value_error(std::string("Transformer.") + call +
                              ": the Transformer is closed (its with block has ended)");
    return *transformer_;
}

std::unique_ptr<StreamTransformer> NewTransformer(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("Transformer", args, kwargs, {}, SettingParameters());
    return std::make_unique<StreamTransformer>(SettingsOf(a));
}
}  // namespace skelvane::python
