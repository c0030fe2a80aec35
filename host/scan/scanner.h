// A scanner reached through SANE (libsane): the library's lifetime, the list of
// devices, and one open device with its options by name.
//
// Option names are SANE's well-known ones ("source", "mode", "depth",
// "resolution", "tl-x", "tl-y", "br-x", "br-y") or any a backend offers. Lengths
// of the scan area are millimetres. Every failure throws ScanError, whose what()
// is one line for the user naming the device.
//
// Lifetime: a SaneLibrary must outlive every Scanner. A Scanner is used from one
// thread; its destructor cancels a scan in progress and closes the device.
#pragma once

#include <sane/sane.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lucentra::scan {

class ScanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a status means to a user, in a few words ("the document feeder jammed").
std::string status_words(SANE_Status status);

struct DeviceName {
    std::string name;    // what sane_open takes, e.g. "test:0"
    std::string vendor, model, type;
};

// sane_init for its lifetime, sane_exit after. One at a time per process.
class SaneLibrary {
public:
    SaneLibrary();  // throws ScanError
    ~SaneLibrary();
    SaneLibrary(const SaneLibrary&) = delete;
    SaneLibrary& operator=(const SaneLibrary&) = delete;

    // Every device SANE finds, local and on the network.
    std::vector<DeviceName> devices() const;
};

// A range of a number option, in the option's unit (dpi, mm).
struct NumberRange {
    double min = 0, max = 0, quant = 0;
};

class Scanner {
public:
    explicit Scanner(const std::string& name);  // throws ScanError
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    const std::string& name() const { return name_; }
    SANE_Handle handle() const { return handle_; }

    // The option's descriptor (and its number) when the device has an option of
    // that name; null otherwise.
    const SANE_Option_Descriptor* option(const std::string& name, SANE_Int* number = nullptr) const;
    // Whether the option exists, is active and may be set.
    bool settable(const std::string& name) const;
    // The choices of a string option with a list; empty for others.
    std::vector<std::string> choices(const std::string& name) const;
    // The values a number option takes: a range, or a list (`list` filled).
    std::optional<NumberRange> range(const std::string& name, std::vector<double>* list = nullptr) const;
    // The current value of a number option (int or fixed) or a string option.
    std::optional<double> number(const std::string& name) const;
    std::optional<std::string> text(const std::string& name) const;

    void set_number(const std::string& name, double value);
    void set_text(const std::string& name, const std::string& value);
    // NAME=VALUE as a user writes it: yes/no for a switch, numbers (several,
    // comma-separated, for an array), a choice by its name in any case; a
    // button is pressed whatever the value.
    void set_from_user(const std::string& name, const std::string& value);

    // Names of every option that can be set, for messages.
    std::vector<std::string> option_names() const;

    // The scan itself: sane_start, sane_get_parameters, sane_read, sane_cancel.
    SANE_Status start();
    SANE_Parameters parameters() const;
    SANE_Status read(uint8_t* buffer, int max, int* length);
    // Ends the scan. A backend whose cancel does not come back within a few
    // seconds is left as it is (see scanner.cpp); the device is then never
    // closed, and SANE is not shut down at exit.
    void cancel();

private:
    void control(SANE_Int number, const SANE_Option_Descriptor& d, void* value, const std::string& shown);

    std::string name_;
    SANE_Handle handle_ = nullptr;
    bool started_ = false;
    bool stuck_ = false;  // a cancel never came back: the handle is not used again
};

}  // namespace lucentra::scan
