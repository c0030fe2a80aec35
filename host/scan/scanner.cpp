/*
 * Loads libsane on first use into a table of function pointers and wraps it: SaneLibrary brackets
 * sane_init and sane_exit and lists devices, while Scanner owns one opened handle, finds options
 * by name with a linear walk over their descriptors, converts between SANE's int/fixed words and
 * doubles, and runs the scan calls. Scanner::start marks the handle started, so cancel (and with
 * it the destructor) calls sane_cancel only after a start. Cancelling runs on a detached thread
 * with a time limit; when it never returns, the handle is marked stuck and never used again, and a
 * process-wide flag stops SaneLibrary from calling sane_exit.
 */
#include "scan/scanner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <mutex>
#include <strings.h>
#include <thread>
#include <type_traits>

#include "job/shared_library.h"

namespace lucentra::scan {
namespace {

// libsane, opened by the first scanning command rather than linked: a program
// that links it maps it and the libraries it brings (libusb...) at every start,
// and most jobs never scan (job/shared_library.h). PW_SANE_LIBRARY is its
// SONAME, read from the library the build found.
struct Sane {
    // Each member has the exact type of the SANE call it stands for, so calls through the table
    // are type-checked like direct calls; all stay null until load_sane fills them.
    decltype(&::sane_init) init = nullptr;
    decltype(&::sane_exit) exit = nullptr;
    decltype(&::sane_get_devices) get_devices = nullptr;
    decltype(&::sane_open) open = nullptr;
    decltype(&::sane_close) close = nullptr;
    decltype(&::sane_get_option_descriptor) get_option_descriptor = nullptr;
    decltype(&::sane_control_option) control_option = nullptr;
    decltype(&::sane_get_parameters) get_parameters = nullptr;
    decltype(&::sane_start) start = nullptr;
    decltype(&::sane_read) read = nullptr;
    decltype(&::sane_cancel) cancel = nullptr;
    decltype(&::sane_strstatus) strstatus = nullptr;
};

std::optional<Sane> load_sane(std::string* why) {
    // The second argument is the message used when the library cannot be opened; the lambda names
    // the symbol for each member, and `why` receives the reason loading failed.
    return load_calls<Sane>(
        PW_SANE_LIBRARY, std::string("scanning needs SANE's library ") + PW_SANE_LIBRARY,
        [](Sane& api, auto& find) {
            find(api.init, "sane_init");
            find(api.exit, "sane_exit");
            find(api.get_devices, "sane_get_devices");
            find(api.open, "sane_open");
            find(api.close, "sane_close");
            find(api.get_option_descriptor, "sane_get_option_descriptor");
            find(api.control_option, "sane_control_option");
            find(api.get_parameters, "sane_get_parameters");
            find(api.start, "sane_start");
            find(api.read, "sane_read");
            find(api.cancel, "sane_cancel");
            find(api.strstatus, "sane_strstatus");
        },
        why);
}

// The library's calls; throws ScanError naming the library when it cannot be loaded.
const Sane& sane() {
    // Both statics are built once, on the first call, and C++ makes that first initialisation
    // thread-safe; `problem` is declared first so it exists when load_sane writes into it.
    static std::string problem;
    static const std::optional<Sane> api = load_sane(&problem);
    // A failed load is remembered, not retried: every later call throws the same message.
    if (!api) throw ScanError(problem);
    return *api;
}

// A SANE_TYPE_FIXED word is 16.16 fixed point, so SANE_UNFIX(98304) gives 1.5; an int word is
// taken as it is.
double from_word(SANE_Value_Type type, SANE_Word w) { return type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : (double)w; }

SANE_Word to_word(SANE_Value_Type type, double v) {
    // Ints are rounded to nearest, halves away from zero: 2.5 becomes 3, 299.6 becomes 300.
    return type == SANE_TYPE_FIXED ? SANE_FIX(v) : (SANE_Word)std::lround(v);
}

std::string trim(const std::string& s) {
    // A string of only blanks, or an empty one, gives npos for `a` and so returns ""; " 300 "
    // gives "300".
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Set once a backend's cancel hung: its library may hold locks for ever, so
// sane_exit (which closes every device) is not called.
std::atomic<bool> g_backend_stuck{false};

// How long a cancel may take: a real scanner may first return its carriage.
constexpr auto kCancelWait = std::chrono::seconds(5);

// Calls sane_cancel on a thread of its own and waits for it at most
// kCancelWait. Backends built on SANE's reader threads end the reader with an
// asynchronous pthread_cancel; a reader cancelled inside malloc leaves the
// allocator's lock taken, the dying thread waits on it, and sane_cancel waits
// for that thread for ever. Seen with the test backend under load. False when
// the cancel was given up on; the waiting thread is then left behind.
bool cancel_within_wait(SANE_Handle handle) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Held by shared_ptr because the cancelling thread may outlive this call when the wait times
    // out, and must still find the mutex and flag.
    auto shared = std::make_shared<Shared>();
    std::thread([handle, shared] {
        sane().cancel(handle);
        std::lock_guard<std::mutex> lock(shared->m);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->m);
    // The predicate covers a thread that finished before the wait began and spurious wakeups;
    // false only after kCancelWait passes with `done` still unset.
    return shared->cv.wait_for(lock, kCancelWait, [&] { return shared->done; });
}

}  // namespace

std::string status_words(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_JAMMED: return "the document feeder jammed";
    case SANE_STATUS_NO_DOCS: return "the document feeder is out of paper";
    case SANE_STATUS_COVER_OPEN: return "the scanner's cover is open";
    case SANE_STATUS_IO_ERROR: return "the scanner reported an input/output error";
    case SANE_STATUS_NO_MEM: return "the scanner ran out of memory";
    case SANE_STATUS_ACCESS_DENIED: return "access to the scanner was denied";
    case SANE_STATUS_DEVICE_BUSY: return "the scanner is busy";
    case SANE_STATUS_CANCELLED: return "the scanner cancelled the scan";
    case SANE_STATUS_UNSUPPORTED: return "the scanner does not support this";
    case SANE_STATUS_INVAL: return "the scanner refused the request (it may have been disconnected)";
    // Any status without its own wording falls back to SANE's own text for it.
    default: return std::string("the scanner failed (") + sane().strstatus(status) + ")";
    }
}

SaneLibrary::SaneLibrary() {
    SANE_Int version = 0;
    // The version out-parameter is not looked at, and no authorisation callback is passed.
    SANE_Status s = sane().init(&version, nullptr);
    if (s != SANE_STATUS_GOOD) throw ScanError(std::string("SANE could not start: ") + sane().strstatus(s));
}

SaneLibrary::~SaneLibrary() {
    if (!g_backend_stuck) sane().exit();
}

std::vector<DeviceName> SaneLibrary::devices() const {
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network devices as well as local ones.
    SANE_Status s = sane().get_devices(&list, SANE_FALSE);
    if (s != SANE_STATUS_GOOD) throw ScanError(std::string("SANE could not list scanners: ") + sane().strstatus(s));
    std::vector<DeviceName> names;
    // The list ends at a null entry; a null list yields no devices, and null strings become empty
    // ones.
    for (int i = 0; list && list[i]; ++i) {
        const SANE_Device* d = list[i];
        names.push_back({d->name ? d->name : "", d->vendor ? d->vendor : "", d->model ? d->model : "",
                         d->type ? d->type : ""});
    }
    return names;
}

Scanner::Scanner(const std::string& name) : name_(name) {
    SANE_Status s = sane().open(name.c_str(), &handle_);
    if (s != SANE_STATUS_GOOD) {
        // Cleared so a failed open leaves no handle value behind.
        handle_ = nullptr;
        throw ScanError("cannot open the scanner \"" + name + "\": " +
                        (s == SANE_STATUS_INVAL ? std::string("there is no such scanner") : status_words(s)));
    }
}

Scanner::~Scanner() {
    // Cancels first (which does nothing unless a scan was started), then closes; a stuck handle is
    // not closed, since its backend may never return.
    cancel();
    if (!stuck_) sane().close(handle_);
}

const SANE_Option_Descriptor* Scanner::option(const std::string& name, SANE_Int* number) const {
    // Option 0 is the count of options.
    SANE_Int count = 0;
    // Option 0's value counts every option including itself, so real options run from 1 to count -
    // 1; if the count cannot be read, the name is treated as absent.
    if (sane().control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return nullptr;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane().get_option_descriptor(handle_, i);
        // The first option with the name wins; descriptors without a name are passed over.
        if (d && d->name && name == d->name) {
            if (number) *number = i;
            return d;
        }
    }
    return nullptr;
}

bool Scanner::settable(const std::string& name) const {
    const SANE_Option_Descriptor* d = option(name);
    return d && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

std::vector<std::string> Scanner::choices(const std::string& name) const {
    std::vector<std::string> out;
    const SANE_Option_Descriptor* d = option(name);
    if (!d || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return out;
    for (int i = 0; d->constraint.string_list[i]; ++i) out.push_back(d->constraint.string_list[i]);
    return out;
}

std::optional<NumberRange> Scanner::range(const std::string& name, std::vector<double>* list) const {
    const SANE_Option_Descriptor* d = option(name);
    if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) return std::nullopt;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* r = d->constraint.range;
        // SANE uses a quant of 0 for "any value in the range".
        return NumberRange{from_word(d->type, r->min), from_word(d->type, r->max), from_word(d->type, r->quant)};
    }
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* words = d->constraint.word_list;
        std::vector<double> values;
        // A word list's first element is its length: {3, 75, 300, 150} gives 75, 150, 300 after
        // sorting, so the range is 75 to 300 with quant 0.
        for (SANE_Word i = 1; i <= words[0]; ++i) values.push_back(from_word(d->type, words[i]));
        if (values.empty()) return std::nullopt;
        std::sort(values.begin(), values.end());
        if (list) *list = values;
        return NumberRange{values.front(), values.back(), 0};
    }
    return std::nullopt;
}

std::optional<double> Scanner::number(const std::string& name) const {
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = option(name, &n);
    // The size is in bytes; an option smaller than one word would leave nothing to read.
    if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || !SANE_OPTION_IS_ACTIVE(d->cap) ||
        d->size < (SANE_Int)sizeof(SANE_Word))
        return std::nullopt;
    std::vector<SANE_Word> value(d->size / sizeof(SANE_Word));
    if (sane().control_option(handle_, n, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    // An array option yields only its first element.
    return from_word(d->type, value[0]);
}

std::optional<std::string> Scanner::text(const std::string& name) const {
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = option(name, &n);
    if (!d || d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_ACTIVE(d->cap)) return std::nullopt;
    // One byte more than the option's size keeps the copy terminated even when the backend fills
    // all of it.
    std::vector<char> value(d->size + 1, '\0');
    if (sane().control_option(handle_, n, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return std::string(value.data());
}

void Scanner::control(SANE_Int number, const SANE_Option_Descriptor& d, void* value, const std::string& shown) {
    SANE_Int info = 0;
    SANE_Status s = sane().control_option(handle_, number, SANE_ACTION_SET_VALUE, value, &info);
    if (s != SANE_STATUS_GOOD)
        throw ScanError("the scanner \"" + name_ + "\" refused " + d.name + "=" + shown + ": " + sane().strstatus(s));
}

void Scanner::set_number(const std::string& name, double value) {
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = option(name, &n);
    if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED))
        throw ScanError("the scanner \"" + name_ + "\" has no number option " + name);
    // An array option (such as per-channel resolutions) gets the value in every element.
    std::vector<SANE_Word> words(std::max<size_t>(1, d->size / sizeof(SANE_Word)), to_word(d->type, value));
    char shown[32];
    snprintf(shown, sizeof shown, "%g", value);
    control(n, *d, words.data(), shown);
}

void Scanner::set_text(const std::string& name, const std::string& value) {
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = option(name, &n);
    if (!d || d->type != SANE_TYPE_STRING) throw ScanError("the scanner \"" + name_ + "\" has no option " + name);
    // At least the option's size, zero-filled, so a backend reading its full size stays inside the
    // buffer and finds a terminator.
    std::vector<char> buffer(std::max<size_t>(d->size, value.size() + 1), '\0');
    memcpy(buffer.data(), value.data(), value.size());
    control(n, *d, buffer.data(), value);
}

void Scanner::set_from_user(const std::string& name, const std::string& value) {
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = option(name, &n);
    if (!d) {
        std::string known;
        for (const std::string& o : option_names()) known += (known.empty() ? "" : ", ") + o;
        throw ScanError("the scanner \"" + name_ + "\" has no option \"" + name + "\" (its options: " + known + ")");
    }
    if (!SANE_OPTION_IS_ACTIVE(d->cap))
        throw ScanError("the option " + name + " of the scanner \"" + name_ + "\" is not in use with these settings");
    if (!SANE_OPTION_IS_SETTABLE(d->cap))
        throw ScanError("the option " + name + " of the scanner \"" + name_ + "\" cannot be set");
    auto bad = [&](const std::string& what) {
        return ScanError("--scan-set " + name + "=" + value + ": " + what);
    };
    switch (d->type) {
    case SANE_TYPE_BOOL: {
        SANE_Bool b;
        // Matching ignores case for the words; "1" and "0" must be exact.
        if (!strcasecmp(value.c_str(), "yes") || !strcasecmp(value.c_str(), "true") ||
            !strcasecmp(value.c_str(), "on") || value == "1")
            b = SANE_TRUE;
        else if (!strcasecmp(value.c_str(), "no") || !strcasecmp(value.c_str(), "false") ||
                 !strcasecmp(value.c_str(), "off") || value == "0")
            b = SANE_FALSE;
        else
            throw bad("the value must be yes or no");
        control(n, *d, &b, value);
        return;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        std::vector<SANE_Word> words;
        size_t start = 0;
        // Runs while start <= size so an empty value or a trailing comma produces an empty item,
        // which is rejected: "10," fails on "", while "10, 20" gives 10 and 20.
        while (start <= value.size()) {
            size_t comma = value.find(',', start);
            std::string item = trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            char* end = nullptr;
            double v = strtod(item.c_str(), &end);
            // A check of `end` rejects trailing text such as "12mm"; isfinite rejects "inf" and
            // "nan", which strtod accepts.
            if (item.empty() || *end != '\0' || !std::isfinite(v)) throw bad("\"" + item + "\" is not a number");
            words.push_back(to_word(d->type, v));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        const size_t count = std::max<size_t>(1, d->size / sizeof(SANE_Word));
        // A single number fills every element: "300" for a three-word option becomes 300, 300,
        // 300, but "1,2" for it fails the count check.
        if (words.size() == 1) words.resize(count, words[0]);
        if (words.size() != count) throw bad("the option takes " + std::to_string(count) + " numbers");
        control(n, *d, words.data(), value);
        return;
    }
    case SANE_TYPE_STRING: {
        std::string chosen = value;
        // A string option without a list takes any text; with one, the value must match a choice
        // ignoring case, and the backend's own spelling is what gets sent.
        std::vector<std::string> list = choices(name);
        if (!list.empty()) {
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const std::string& c) { return !strcasecmp(c.c_str(), value.c_str()); });
            if (it == list.end()) {
                std::string known;
                for (const std::string& c : list) known += (known.empty() ? "" : ", ") + c;
                throw bad("the choices are " + known);
            }
            chosen = *it;
        }
        set_text(name, chosen);
        return;
    }
    case SANE_TYPE_BUTTON:
        // A button carries no value, so null is passed and the user's text is only shown in
        // errors.
        control(n, *d, nullptr, value);
        return;
    default:
        throw bad("options of this kind cannot be set");
    }
}

std::vector<std::string> Scanner::option_names() const {
    std::vector<std::string> names;
    SANE_Int count = 0;
    if (sane().control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return names;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane().get_option_descriptor(handle_, i);
        // Skips unnamed entries, group headings and options that cannot be set.
        if (d && d->name && *d->name && d->type != SANE_TYPE_GROUP && SANE_OPTION_IS_SETTABLE(d->cap))
            names.push_back(d->name);
    }
    return names;
}

SANE_Status Scanner::start() {
    // A stuck handle is never passed to the backend again; the scan is reported as failing
    // instead.
    if (stuck_) return SANE_STATUS_IO_ERROR;
    SANE_Status s = sane().start(handle_);
    started_ = true;  // even a failed start is cancelled before the device closes
    return s;
}

SANE_Parameters Scanner::parameters() const {
    SANE_Parameters p{};
    SANE_Status s = sane().get_parameters(handle_, &p);
    if (s != SANE_STATUS_GOOD)
        throw ScanError("the scanner \"" + name_ + "\" did not say what it scans: " + status_words(s));
    return p;
}

SANE_Status Scanner::read(uint8_t* buffer, int max, int* length) {
    SANE_Int got = 0;
    // After a stuck cancel, reads end at once with no bytes, as if cancelled.
    if (stuck_) {
        *length = 0;
        return SANE_STATUS_CANCELLED;
    }
    SANE_Status s = sane().read(handle_, buffer, max, &got);
    *length = got;
    return s;
}

void Scanner::cancel() {
    // Does nothing before a start or after a stuck cancel; clearing started_ first makes repeated
    // calls, such as the destructor's, do nothing.
    if (!started_ || stuck_) return;
    started_ = false;
    if (cancel_within_wait(handle_)) return;
    // Both flags are set: stuck_ keeps this handle unused and unclosed, and g_backend_stuck keeps
    // ~SaneLibrary from calling sane_exit.
    stuck_ = true;
    g_backend_stuck = true;
    fprintf(stderr, "lucentra: the scanner \"%s\" did not stop its scan within %d seconds; it is left as it is\n",
            name_.c_str(), static_cast<int>(kCancelWait.count()));
}

}  // namespace lucentra::scan
