// SPDX-License-Identifier: MIT
#include "transformer.h"

#include <span>
#include <string>

#include "arguments.h"
#include "buffers.h"
#include "settings.h"

namespace skelvane::python {

// Carries the Python Transformer's calls to the library's streaming object. Of turns self into the
// C++ object; Feed and Finish then read their arguments, get the library object from Open, hold
// busy_ through Busy, and let Into provide the span that the library fills. Once Finish has set
// finished_, Feed refuses more input, and once Close has emptied transformer_, Open refuses both.
StreamTransformer& StreamTransformer::Of(py::handle self, const char* call) {
    if (!py::isinstance<StreamTransformer>(self))
        throw py::type_error(std::string("Transformer.") + call + " needs a Transformer, not " +
                             TypeName(self));
    // isinstance looks at the type alone, so the holder's flag has to be read before value_ptr is
    // dereferenced.
    auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    const py::detail::value_and_holder held =
        instance->get_value_and_holder(py::detail::get_type_info(typeid(StreamTransformer)));
    if (!held.holder_constructed())
        throw py::value_error(std::string("Transformer.") + call +
                              ": the Transformer was never set up (its __init__ did not run)");
    return *held.value_ptr<StreamTransformer>();
}

py::object StreamTransformer::Feed(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("Transformer.feed", args, kwargs,
                      {{"data", py::object()}, {"out", py::none()}});
    const BufferView input(a["data"], "data", true);
    skelvane::Transformer& t = Open("feed");
    if (finished_)
        throw py::value_error(
            "Transformer.feed: the Transformer is finished (finish() was called); a new "
            "Transformer takes another input");
    const Busy busy(busy_, "feed");
    return Into(a["out"], t.FeedSize(input.bytes().size()), input.bytes(),
                [&](std::span<uint8_t> output) { t.FeedInto(input.bytes(), output); });
}

py::object StreamTransformer::Finish(const py::args& args, const py::kwargs& kwargs) {
    const Arguments a("Transformer.finish", args, kwargs, {{"out", py::none()}});
    skelvane::Transformer& t = Open("finish");
    const Busy busy(busy_, "finish");
    py::object written = Into(a["out"], t.FinishSize(), {},
                              [&](std::span<uint8_t> output) { t.FinishInto(output); });
    // An exception from Into skips this line, so a finish that fails leaves finished_ false.
    finished_ = true;
    return written;
}

void StreamTransformer::Close() {
    // A running call holds a reference into transformer_, which reset() would destroy under it.
    // Closing twice is harmless, as resetting an empty optional does nothing.
    if (busy_) throw py::value_error("Transformer.close: a call on another thread is running");
    transformer_.reset();
}

StreamTransformer::Busy::Busy(bool& flag, const char* call) : flag_(flag) {
    // Throwing here means the destructor never runs for this Busy, so the refused call does not
    // clear the flag of the running one.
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
