#include "job/print_job.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include "decode/turned_image.h"
#include "job/job_error.h"
#include "job/page_fit.h"
#include "job/page_prefetch.h"
#include "job/page_regions.h"
#include "job/placement.h"
#include "job/resolution_cap.h"
#include "job/scan_region.h"
#include "kel/errlog.h"
#include "kel/holders.h"
#include "kel/properties.h"
#include "kel/values.h"
#include "pw/spool.h"

namespace lucentra {
namespace {

// Block boxes are 16-bit at 300 dpi: a larger page cannot be laid out.
constexpr double kMaxPageInches = 32767.0 / 300.0;

class PageMonitor : public PROGRESSINFO {
public:
    PageMonitor(JobObserver& observer, const std::atomic<bool>& stop, int pages)
        : observer_(observer), stop_(stop), pages_(pages) {}
    int page = 0;

    int Start(int) override { return KEL_OK; }
    int Update(float percent, EOBJECT*, int) override {
        observer_.page_progress(page, pages_, std::clamp(percent, 0.0f, 100.0f));
        return stop_.load() ? KEL_CANCELLED : KEL_OK;
    }

private:
    JobObserver& observer_;
    const std::atomic<bool>& stop_;
    int pages_;
};

// The first failure the log received since entry `mark`: what the user needs to
// know when a call of the destination fails.
std::string failure_since(size_t mark) {
    auto entries = err.entries();
    for (size_t i = mark; i < entries.size(); ++i)
        if (entries[i].detail == 1 || (entries[i].show == 2 && entries[i].label == 9)) return entries[i].message;
    return "";
}

// The platform's reason says what went wrong in the user's terms ("there is no
// printer 'X'"), and is all the user reads; the destination's log line, which
// says which step failed ("StartDoc returned -1."), is in the log (-v, --log).
std::string with_printer_reason(const std::string& logged) {
    std::string printer = pw_last_print_error();
    return printer.empty() ? logged : printer;
}

std::string hex(int code) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", (unsigned)code);
    return text;
}

// Properties and engine variables before the document. Returns "" or the reason
// the setting was refused.
// `scale`: the destination's scaling mode, when one is set.
std::string apply_settings(EDESTINATION& destination, const JobSettings& s, std::optional<ScaleMode> scale) {
    for (const auto& [name, value] : s.variables) {
        if (!EVARIABLE::find(name.c_str())) {
            std::string known;
            for (const auto& n : EVARIABLE::names()) known += (known.empty() ? "" : ", ") + n;
            return "unknown engine variable \"" + name + "\" (known: " + known + ")";
        }
        if (!EVARIABLE::set(name.c_str(), value.c_str()))
            return "\"" + value + "\" is not a value for the engine variable " + name;
    }
    auto set = [&](int id, const EVALUE& value, const char* what) -> std::string {
        int r = destination.Set(id, value);
        return r == KEL_OK ? "" : std::string("the destination refused the ") + what + " (" + hex(r) + ")";
    };
    std::string problem;
    // The printer first: naming it resets the bitmap resolution to the printer's.
    if (!s.printer.empty() && (problem = set(PROP_PRINTER_NAME, EVALUE(s.printer.c_str()), "printer name")) != "")
        return problem;
    if (s.print_setup && (problem = set(PROP_PRINT_SETUP, EVALUE(0), "Print Setup")) != "") return problem;
    if (scale) {
        PAGE_SCALING_RECORD record{(int32_t)*scale, s.scale_percent, ERECTANGLE()};
        if ((problem = set(PROP_SCALING, EVALUE((void*)&record), "page scaling")) != "") return problem;
    }
    if ((problem = set(PROP_DEFAULT_RES, EVALUE(s.default_resolution ? 1 : 0), "default resolution")) != "")
        return problem;
    if (s.resolution && (problem = set(PROP_BITMAP_RES, EVALUE(*s.resolution), "resolution")) != "") return problem;
    if ((problem = set(PROP_DEEP_BITMAPS, EVALUE(s.deep ? 1 : 0), "bitmap depth")) != "") return problem;
    if (s.brightness && (problem = set(PROP_BRIGHTNESS, EVALUE(*s.brightness), "brightness")) != "") return problem;
    if (s.contrast && (problem = set(PROP_CONTRAST, EVALUE(*s.contrast), "contrast")) != "") return problem;
    if (s.clip && (problem = set(PROP_CLIP_EXTREMES, EVALUE(1), "clipping")) != "") return problem;
    return "";
}

}  // namespace

double page_resolution(const PageInfo& page, double printer_resolution, double page_scale) {
    return pass_through_resolution(std::max(page.xres, page.yres), page_scale, printer_resolution);
}

namespace {

// What fitting a page depends on: the named printer's printable area, when the
// job fits and no dialog will choose another printer.
std::optional<PrintableArea> fit_area(const JobSettings& settings) {
    if (!settings.scale || *settings.scale != ScaleMode::Fit) return std::nullopt;
    if (settings.printer.empty() || settings.print_setup) return std::nullopt;
    return printable_area(settings.printer);
}

// The page scale the destination will use for a page of extent `canvas`, when
// it can be known before the page is laid out: a scaling the job sets and, to
// fit, the area `fit_area` found and a known extent. 1 otherwise, which asks
// for every page at its own resolution. Fitting fits every page to its own
// sheet, from its own canvas.
double expected_page_scale(const Canvas& canvas, const JobSettings& settings,
                           const std::optional<PrintableArea>& area) {
    // Auto and fill are the host's placement; the destination is then told fit
    // only when no printer is known in advance, and no area either.
    if (!settings.scale || *settings.scale == ScaleMode::Auto || *settings.scale == ScaleMode::Fill) return 1;
    if (*settings.scale != ScaleMode::Fit)
        return predicted_page_scale(*settings.scale, settings.scale_percent, PrintableArea{}, Canvas{});
    if (!area || canvas.width <= 0 || canvas.height <= 0) return 1;
    return predicted_page_scale(ScaleMode::Fit, 0, *area, canvas);
}

// The resolution the destination's bitmap resolution will be for a page: --res,
// the engine's default resolution, or the printer's (0 when no printer is named).
double base_resolution(const JobSettings& settings, double printer_resolution) {
    if (settings.resolution) return *settings.resolution;
    if (settings.default_resolution) {
        EVARIABLE* variable = EVARIABLE::find("printer_default_res");
        return variable ? atof(variable->text().c_str()) : 0;
    }
    return printer_resolution;
}

std::string too_large(const JobPage& p) {
    const PageInfo& info = p.layout ? p.layout->info : p.image->page(p.page);
    double w = info.width / info.xres, h = info.height / info.yres;
    if (w <= kMaxPageInches && h <= kMaxPageInches) return "";
    char text[160];
    snprintf(text, sizeof text, ": the page is too large to print (%.0f x %.0f inches; at most %.0f a side)", w, h,
             kMaxPageInches);
    return p.label + text;
}

// The pages of a list, all known before the document starts. While the
// destination draws and writes one page, the next is decoded ahead.
class ListedPages : public PageSource {
public:
    explicit ListedPages(const std::vector<JobPage>& pages) : pages_(pages) {}
    int page_count() const override { return (int)pages_.size(); }
    Canvas planned_canvas() const override {
        return pages_.empty() ? Canvas{} : page_canvas(PageRegions(pages_.front()));
    }
    bool next(const PageDemand&, JobPage& page) override {
        if (next_ >= pages_.size()) return false;
        const JobPage* after = next_ + 1 < pages_.size() ? &pages_[next_ + 1] : nullptr;
        page = prefetch_.hand_out(pages_[next_++], after);
        return true;
    }

private:
    const std::vector<JobPage>& pages_;
    size_t next_ = 0;
    PagePrefetch prefetch_;
};

}  // namespace

JobResult run_print_job(EDESTINATION& destination, const std::vector<JobPage>& pages, const JobSettings& settings,
                        JobObserver& observer, const std::atomic<bool>& stop) {
    JobResult result;
    result.pages = (int)pages.size();
    // Every page is checked before the document starts.
    for (const JobPage& p : pages)
        if (!(result.reason = too_large(p)).empty()) return result;
    if (pages.empty()) {
        result.reason = "nothing to print";
        return result;
    }
    ListedPages source(pages);
    return run_print_job(destination, source, settings, observer, stop);
}

JobResult run_print_job(EDESTINATION& destination, PageSource& source, const JobSettings& settings,
                        JobObserver& observer, const std::atomic<bool>& stop) {
    JobResult result;
    result.pages = source.page_count();
    // With the printer known before the document, the host places every page
    // itself (job/placement.h) and the destination prints at actual size.
    // Otherwise (the Print dialog chooses) the destination's own modes are all
    // there is: auto and fill become fit.
    std::optional<SheetArea> sheet;
    if (settings.scale && !settings.printer.empty() && !settings.print_setup) sheet = printable_sheet(settings.printer);
    std::optional<ScaleMode> destination_scale = settings.scale;
    if (sheet)
        destination_scale = ScaleMode::Actual;
    else if (settings.scale == ScaleMode::Auto || settings.scale == ScaleMode::Fill)
        destination_scale = ScaleMode::Fit;
    result.reason = apply_settings(destination, settings, destination_scale);
    if (!result.reason.empty()) return result;
    // Naming the printer set the bitmap resolution to the printer's: more detail
    // than that would be sent for nothing.
    double printer_resolution = 0;
    EVALUE current;
    if (!settings.printer.empty() && destination.Get(PROP_BITMAP_RES, &current) == KEL_OK)
        printer_resolution = current.AsDouble();
    const bool own_resolution = !settings.resolution && !settings.default_resolution;
    // Fitting by the destination (no host placement) is predicted page by page.
    const std::optional<PrintableArea> area = sheet ? std::nullopt : fit_area(settings);
    const PagePosition position = effective_position(settings);
    // What a page that does not exist yet is made for (a scanner's sheet): the
    // scale planned from the first page's extent, placed by the host or
    // predicted by the destination's rule. The destination asks a page region
    // or photo for base x scale dots per inch (an own resolution of printer x
    // scale passes through page_resolution unchanged), line art for 300 x scale.
    double scale = 1;
    if (sheet) {
        const Canvas planned = source.planned_canvas();
        if (planned.width > 0 && planned.height > 0)
            scale = place_page(planned.width / 300.0, planned.height / 300.0, *sheet, *settings.scale,
                               settings.scale_percent, position, settings.orientation)
                        .scale;
    } else {
        scale = expected_page_scale(source.planned_canvas(), settings, area);
    }
    PageDemand demand;
    demand.photo_resolution = base_resolution(settings, printer_resolution) * scale;
    demand.line_resolution = 300 * scale;
    // What the named printer's paper can show bounds every page's bitmap.
    std::optional<PrintableArea> paper;
    if (!settings.printer.empty() && !settings.default_resolution) paper = area ? area : printable_area(settings.printer);

    size_t mark = err.count();
    int r = destination.DocSetup();
    if (r != KEL_OK) {
        result.outcome = r == KEL_CANCELLED && failure_since(mark).empty() ? JobOutcome::Cancelled : JobOutcome::Failed;
        result.reason = result.outcome == JobOutcome::Cancelled
                            ? "the Print dialog was cancelled"
                            : with_printer_reason(failure_since(mark));
        if (result.reason.empty()) result.reason = "the printer could not be opened (" + hex(r) + ")";
        destination.DocDone();
        return result;
    }

    PageMonitor monitor(observer, stop, result.pages);
    bool failed = false, cancelled = false;
    int made = 0;  // pages the source gave
    for (int number = 1; !failed && !cancelled; ++number) {
        observer.between_pages();
        if (stop.load()) {
            cancelled = true;
            break;
        }
        JobPage job_page;
        if (std::string doing = source.activity(); !doing.empty())
            observer.page_preparing(number, std::max(result.pages, 0), doing);
        try {
            if (!source.next(demand, job_page)) break;
        } catch (const JobError& e) {
            // A source that was waiting for a device when the user stopped the
            // job gives up with an error: the stop is what the user needs to hear.
            if (stop.load()) {
                cancelled = true;
                break;
            }
            result.reason = e.what();
            failed = true;
            destination.Cancel();
            break;
        }
        ++made;
        // Making the page may take a while (a scanner starting): a stop that came
        // meanwhile ends the job before the page prints.
        observer.between_pages();
        if (stop.load()) {
            cancelled = true;
            break;
        }
        if (!(result.reason = too_large(job_page)).empty()) {
            failed = true;
            destination.Cancel();
            break;
        }
        PageInfo info = job_page.layout ? job_page.layout->info : job_page.image->page(job_page.page);
        std::optional<Placement> placement;
        if (sheet) {
            // Layout pages are placed but never turned: their regions and
            // drawings stay as the layout gives them.
            placement = place_page(info.width / info.xres, info.height / info.yres, *sheet, *settings.scale,
                                   settings.scale_percent, position,
                                   job_page.layout ? PageOrientation::Portrait : settings.orientation);
            if (destination_places(*placement)) {
                placement.reset();
            } else if (placement->turned) {
                job_page.image = std::make_shared<TurnedImage>(job_page.image);
                info = job_page.image->page(job_page.page);
            }
        }
        const int pages = std::max(result.pages, 0);
        observer.page_started(number, pages, job_page.label);
        monitor.page = number;
        mark = err.count();
        // A placed page at its own scale; otherwise each page is fitted from its
        // own canvas, as the destination fits it.
        const double page_scale =
            !(own_resolution || paper) ? 1
            : placement                ? placement->scale
                                       : expected_page_scale(page_canvas(PageRegions(job_page)), settings, area);
        double asked_resolution = settings.resolution.value_or(printer_resolution);
        if (own_resolution || paper) {
            double resolution = own_resolution ? page_resolution(info, printer_resolution, page_scale)
                                               : *settings.resolution;
            if (paper) {
                const double cap = bitmap_resolution_cap(info.width / info.xres, info.height / info.yres,
                                                         page_scale, *paper);
                if (cap > 0 && resolution > cap) {
                    err.log(KEL_OK, "lucentra", __LINE__, 9, 1, 2, 4,
                            "%s: asked for at %.4g dpi instead of %.4g: the paper cannot show more",
                            job_page.label.c_str(), cap, resolution);
                    resolution = cap;
                }
            }
            destination.Set(PROP_BITMAP_RES, EVALUE(resolution));
            asked_resolution = resolution;
        }
        // Every region is passed before the first WantsData: the destination
        // lays the page out over all of them.
        PageRegions regions(job_page, placement ? &*placement : nullptr);
        regions.decode_ahead();
        // A page of many regions takes a while to pass: a stop must not wait for it.
        auto stop_asked = [&](size_t k) {
            if (k % 256 == 255) observer.between_pages();
            return stop.load();
        };
        for (size_t k = 0; k < regions.size() && !cancelled; ++k) {
            destination.PassRegion(regions.region(k));
            cancelled = stop_asked(k);
        }
        if (cancelled) {
            destination.Cancel();
            break;
        }
        std::vector<std::unique_ptr<EHOLDER>> outputs;  // the engine's to delete, after the page
        int widest = 0, tallest = 0;  // the largest bitmap wanted, for a failure to allocate it
        auto no_memory = [&] {
            char text[128];
            snprintf(text, sizeof text, "not enough memory for page %d (%d x %d pixels)", number, widest, tallest);
            return job_page.label + ": " + text;
        };
        for (size_t k = 0; k < regions.size() && !failed && !cancelled; ++k) {
            if (stop_asked(k)) {
                cancelled = true;
                break;
            }
            EHOLDER* handed = nullptr;
            r = destination.WantsData(regions.region(k)->object_id, &handed);
            outputs.emplace_back(handed);
            if (r == KEL_NO_DATA) continue;
            if (r == KEL_ERR_NO_MEMORY) {
                // The destination could not make the region's bitmap: name the
                // page's size at the resolution asked, which bounds it.
                const double dots = asked_resolution * page_scale;
                widest = std::max(widest, (int)std::min(2e9, std::ceil(info.width / info.xres * dots)));
                tallest = std::max(tallest, (int)std::min(2e9, std::ceil(info.height / info.yres * dots)));
                result.reason = no_memory();
                failed = true;
                break;
            }
            if (r != KEL_WANT_DATA) {
                result.reason = job_page.label + ": " + with_printer_reason(failure_since(mark));
                failed = true;
                break;
            }
            std::string problem;
            ESTORE* store = regions.make_store(k, handed, &stop, &problem);
            if (!store) {
                result.reason = job_page.label + ": " + problem;
                failed = true;
                break;
            }
            if (auto* bitmap = dynamic_cast<EBITMAP*>(handed)) {
                if ((int64_t)bitmap->GetWidth() * bitmap->GetHeight() > (int64_t)widest * tallest)
                    widest = bitmap->GetWidth(), tallest = bitmap->GetHeight();
            }
            if (auto* bitmap = dynamic_cast<EBITMAP*>(handed)) {
                // The resolution as "%g" writes it, made by to_chars: the C
                // library's "%g" cost more than the rest of the entry, once a
                // region on pages of thousands.
                char dpi[32];
                *std::to_chars(dpi, dpi + sizeof dpi - 1, (double)bitmap->GetXRes(), std::chars_format::general, 6)
                     .ptr = 0;
                err.log(KEL_OK, "lucentra", __LINE__, 9, 1, 2, 4, "%s, %s: %d x %d pixels wanted at %s dpi, %d-bit%s",
                        job_page.label.c_str(), regions.label(k).c_str(), bitmap->GetWidth(), bitmap->GetHeight(), dpi,
                        bitmap->GetBitsPerPixel(), bitmap->GetBitMapType() == BMT_PALETTE ? " with a palette" : "");
            }
            destination.ConnectRegion(regions.region(k)->object_id, store);
        }
        if (failed || cancelled) {
            destination.Cancel();
            break;
        }

        r = destination.Sink(&monitor);
        if (r == KEL_OK || r == KEL_WARN_LOST_OUTLINE) {
            if (r == KEL_WARN_LOST_OUTLINE)
                err.log(r, "lucentra", __LINE__, 9, 2, 2, 3, "%s: part of an outline drawing could not be drawn",
                        job_page.label.c_str());
            ++result.pages_printed;
            observer.page_finished(number, pages);
            continue;
        }
        if (!regions.store_error().empty()) {
            result.reason = regions.store_error();
            failed = true;
        } else if (r == KEL_CANCELLED && stop.load()) {
            cancelled = true;
        } else if (r == KEL_ERR_NO_MEMORY) {
            result.reason = no_memory();
            failed = true;
        } else {
            std::string why = with_printer_reason(failure_since(mark));
            result.reason = job_page.label + ": " + (why.empty() ? "the page failed (" + hex(r) + ")" : why);
            failed = true;
        }
        // A destination that stopped on a cancel has aborted the document
        // already; any other failure must not leave a document that ends well.
        if (r != KEL_CANCELLED) destination.Cancel();
    }

    // A stop that came between pages, or after the last one, has not reached the
    // destination yet: the document is aborted here, so that it does not end well.
    if (!failed && (cancelled || stop.load())) {
        cancelled = true;
        destination.Cancel();
    }
    if (result.pages == 0) result.pages = made;
    if (!failed && !cancelled && made == 0) {
        failed = true;
        result.reason = "nothing to print";
        destination.Cancel();
    }
    mark = err.count();
    r = destination.DocDone();
    if (cancelled) {
        result.outcome = JobOutcome::Cancelled;
        result.reason = "stopped by the user after " + std::to_string(result.pages_printed) +
                        (result.pages > 0 ? " of " + std::to_string(result.pages) + " pages"
                                          : result.pages_printed == 1 ? " page" : " pages") +
                        "; nothing was printed";
    } else if (failed) {
        result.outcome = JobOutcome::Failed;
    } else if (r != KEL_OK) {
        result.outcome = JobOutcome::Failed;
        result.reason = pw_last_print_error();
        result.reason = "the printer did not finish the document" + (result.reason.empty() ? "" : ": " + result.reason);
    } else {
        result.outcome = JobOutcome::Printed;
        result.reason.clear();
    }
    return result;
}

}  // namespace lucentra
