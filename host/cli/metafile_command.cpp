// lucentra metafile: one bitmap region of a layout drawn by the printer module's
// page block into a Windows metafile, for pasting the block into a document.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "blocklink/block_link.h"
#include "cli/commands.h"
#include "job/job_error.h"
#include "job/page_regions.h"
#include "job/plugin_module.h"
#include "kel/errlog.h"
#include "layout/block_form.h"
#include "layout/load_layout.h"
#include "layout/region_classes.h"
#include "pw/gdi.h"
#include "pw/kernel.h"
#include "pw/spool.h"
#include "ui/interrupt.h"
#include "ui/printable.h"

namespace lucentra::cli {
namespace {

// File name of the block library, joined to the program folder in BlockLibrary's constructor.
constexpr const char* kBlockLibrary = "lucentra-blocks.so";

// Prints the reason through printable on stderr and returns kRefused, the status for input that
// cannot become a metafile; failed below does the same with kFailed, for loading or drawing that
// went wrong.
int refuse(const std::string& why) {
    fprintf(stderr, "lucentra: %s\n", printable(why).c_str());
    return kRefused;
}

int failed(const std::string& why) {
    fprintf(stderr, "lucentra: %s\n", printable(why).c_str());
    return kFailed;
}

// Returns the first region in page order that matches, either by number when `wanted` is all
// digits or by a non-empty id equal to `wanted`, else nullptr; for example "3" matches region
// number 3 or a region whose id is "3".
const LayoutRegion* find_region(const LayoutPage& page, const std::string& wanted) {
    // An empty `wanted` is not numeric and an empty id is skipped, so "" matches nothing; "03" is
    // numeric but to_string gives "3", so "03" can match only an id.
    const bool numeric = !wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos;
    for (const LayoutRegion& r : page.regions)
        if ((numeric && std::to_string(r.number) == wanted) || (!r.id.empty() && r.id == wanted)) return &r;
    return nullptr;
}

// The library beside the module that binds to it (see block_link.h).
class BlockLibrary {
public:
    // Loads the library and resolves kBlockMetafileSymbol; draw stays null when either step fails,
    // which metafile_command reports with GetLastError.
    BlockLibrary() {
        path_ = (std::filesystem::path(program_folder()) / kBlockLibrary).string();
        handle_ = LoadLibraryA(path_.c_str());
        if (handle_)
            draw = reinterpret_cast<BlockMetafileFn>(reinterpret_cast<void*>(GetProcAddress(handle_, kBlockMetafileSymbol)));
    }
    // Frees only a library that was loaded; draw must not be called after this.
    ~BlockLibrary() {
        if (handle_) FreeLibrary(handle_);
    }
    const std::string& path() const { return path_; }
    BlockMetafileFn draw = nullptr;

private:
    std::string path_;
    HMODULE handle_ = nullptr;
};

// Writes the bytes to a new file beside the target ("NAME.XXXXXX.part") and
// renames it over the target, so a failed or interrupted write never leaves a
// file that looks like a finished metafile, and never touches a file of the
// user's. A signal that ends the program removes the part file too.
bool write_whole(const std::string& path, const std::vector<unsigned char>& bytes, std::string* why) {
    // Splits the target at its last slash: "out/a.wmf" gives dir "out/" and base "a.wmf"; with no
    // slash dir is "" and the part file goes in the current directory.
    auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The part file's name adds 12 bytes; a name near the file system's limit
    // gives up the end of its copy rather than fail.
    long name_max = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when the limit is unknown or the call fails; NAME_MAX then stands in.
    if (name_max <= 0) name_max = NAME_MAX;
    // With name_max 255 a 300-byte base keeps 243 bytes, and the 12-byte ".XXXXXX.part" brings it
    // to 255; the max with 1 keeps at least one byte when name_max is 12 or less.
    std::string temporary = dir + base.substr(0, std::min<size_t>(base.size(), (size_t)std::max(1L, name_max - 12))) +
                            ".XXXXXX.part";
    int fd, error;
    {
        // Signals are held so none can end the program between creating the file and registering
        // it for removal.
        HeldSignals held;
        // The suffix length 5 is ".part", so mkstemps replaces the six X before it.
        fd = mkstemps(temporary.data(), 5);
        // errno is saved before the registration call and the end of the held block can change it.
        error = errno;
        if (fd >= 0) pw_add_temporary_file(temporary.c_str());
    }
    if (fd < 0) return *why = "cannot create '" + path + "': " + std::strerror(error), false;
    auto remove_part = [&] {
        HeldSignals held;
        pw_forget_temporary_file(temporary.c_str());
        unlink(temporary.c_str());
    };
    // mkstemps makes the file private: a replaced file keeps its permissions, a
    // new one gets the usual mode.
    struct stat st;
    // Only an existing regular file lends its mode, masked to the permission and setuid, setgid
    // and sticky bits.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        fchmod(fd, st.st_mode & 07777);
    } else {
        // umask can only be read by setting it, so it is set to 0 and put back at once; a mask of
        // 022 gives mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    error = 0;
    // Short writes continue from `done`; EINTR retries the same call; any other error ends the
    // loop with that errno kept.
    for (size_t done = 0; done < bytes.size() && !error;) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno != EINTR) error = errno;
        if (put > 0) done += (size_t)put;
    }
    // A failing close counts as a write error, but an earlier write error is the one reported.
    if (close(fd) != 0 && !error) error = errno;
    if (!error) {
        HeldSignals held;
        // The rename replaces the target in one step; after it the part name no longer exists, so
        // it is only unregistered, not unlinked.
        if (rename(temporary.c_str(), path.c_str()) == 0) {
            pw_forget_temporary_file(temporary.c_str());
            return true;
        }
        error = errno;
    }
    // Every failure after the part file was made removes it, so the target is left as it was.
    remove_part();
    // The comma operator stores the reason and then returns false.
    return *why = "cannot write '" + path + "': " + std::strerror(error), false;
}

}  // namespace

// Loads the layout, picks the page and region, refuses regions that cannot become a metafile,
// sizes the bitmap, loads the module and block library, builds the store, draws and writes;
// returns kOk, kRefused or kFailed.
int metafile_command(const MetafileOptions& o) {
    DecodeOptions decode;
    decode.fallback_dpi = o.dpi;
    std::shared_ptr<const Layout> layout;
    try {
        layout = std::make_shared<const Layout>(load_layout(o.layout, decode));
    } catch (const LayoutError& e) {
        return refuse(e.what());
    }
    // Pages are counted from 1: a two-page layout refuses page 0 and page 3.
    if (o.page < 1 || o.page > (int)layout->pages.size())
        return refuse(o.layout + ": there is no page " + std::to_string(o.page) + " (the layout has " +
                      std::to_string(layout->pages.size()) + ")");
    const LayoutPage& page = layout->pages[(size_t)o.page - 1];
    const LayoutRegion* region = find_region(page, o.region);
    if (!region) return refuse(o.layout + ": " + page.label + " has no region \"" + o.region + "\"");
    const std::string where = o.layout + ": " + region->label;
    if (region->class_id == CID_OUTLINES)
        return refuse(where + " is an outline drawing; only bitmap regions become metafiles");
    if (region->class_id == CID_REFUSED_3010 || region->class_id == CID_REFUSED_3111)
        return refuse(where + " is of a class that is never printed (" + region_class_name(region->class_id) + ")");

    // Refuses an output that already exists as a regular file with the same device and inode as
    // the layout or the page's scan, so writing cannot replace an input.
    for (const std::string& input : {o.layout, page.image->path()}) {
        struct stat out_st, in_st;
        if (stat(o.output.c_str(), &out_st) == 0 && stat(input.c_str(), &in_st) == 0 && S_ISREG(out_st.st_mode) &&
            out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino)
            return refuse("the output '" + o.output + "' is the input '" + input + "'; choose another output file");
    }

    // The aliasing pointer makes the page share ownership of the whole layout, keeping it alive
    // while the job page exists.
    JobPage job_page{page.image, page.scan_page, o.layout, std::shared_ptr<const LayoutPage>(layout, &page)};
    PageRegions regions(job_page);
    const size_t index = regions.index_of(*region);
    // --res wins, else the larger of the page's two resolutions: 300 by 600 dpi gives 600.
    const float base = (float)o.res.value_or(std::max(page.info.xres, page.info.yres));
    BitmapForm form = block_bitmap_form(*regions.region(index), base, o.deep);
    if (form.width <= 0 || form.height <= 0) return refuse(where + " has no pixels at " + std::to_string(base) + " dpi");
    // Each side must fit in the short that draw reports width and height through.
    if (form.width > 32767 || form.height > 32767)
        return refuse(where + " is too large for a metafile (" + std::to_string(form.width) + " x " +
                      std::to_string(form.height) + " pixels; at most 32767 a side)");

    std::unique_ptr<PluginModule> module;
    try {
        module = std::make_unique<PluginModule>(locate_module(program_folder()));
    } catch (const JobError& e) {
        return failed(e.what());
    }
    int status = kOk;
    {
        // Declared after the module, so it is released before the module is.
        BlockLibrary blocks;
        // draw is null when the load or the symbol lookup failed; GetLastError holds the reason
        // from that step.
        if (!blocks.draw) {
            return failed("cannot load " + blocks.path() + " (error " + std::to_string(GetLastError()) + ")");
        }
        // The bitmap is released into the draw call below, so kept no longer frees it after that.
        std::unique_ptr<EBITMAP> kept = make_block_bitmap(form);
        EBITMAP output(kept.get());  // what the engine's store is told to produce
        std::string problem;
        ESTORE* store = regions.make_store(index, &output, nullptr, &problem);
        if (!store) {
            return failed(where + ": " + problem);
        }
        // The log's size before drawing, so the first entry the draw adds can be named as the
        // reason.
        size_t mark = err.count();
        HMETAFILE metafile = nullptr;
        short width = 0, height = 0;
        unsigned short resolution = 0;
        int r = blocks.draw(regions.region(index), store, kept.release(), &metafile, &width, &height, &resolution);
        // The reason is taken in order: the store's error, then the first log entry added since
        // mark, then a generic message.
        if (r != KEL_OK || !metafile) {
            std::string why = regions.store_error();
            if (why.empty()) {
                auto entries = err.entries();
                why = mark < entries.size() ? entries[mark].message : "the block could not be drawn";
            }
            status = failed(where + ": " + why);
        } else {
            // The first call with no buffer returns the size in bytes; the second copies that
            // many; the handle is then deleted.
            std::vector<unsigned char> bytes(GetMetaFileBitsEx(metafile, 0, nullptr));
            GetMetaFileBitsEx(metafile, (UINT)bytes.size(), bytes.data());
            DeleteMetaFile(metafile);
            std::string why;
            // An empty metafile leaves why empty and is reported as such; a failed write fills
            // why.
            if (bytes.empty() || !write_whole(o.output, bytes, &why)) {
                status = failed(why.empty() ? "the metafile is empty" : why);
            } else {
                printf("Wrote %s: %s, %d x %d pixels at %u dpi, %d-bit%s\n", printable(o.output).c_str(), printable(region->label).c_str(),
                       width, height, resolution, form.bits, form.type == BMT_PALETTE ? " with a palette" : "");
            }
        }
    }
    // The module is released only after the block library's scope has closed.
    module.reset();
    return status;
}

}  // namespace lucentra::cli
