// The print job: choosing the printer, one-bit mode, starting, ending and
// cancelling documents, and the floating-point guard.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "edstprnt.h"
#include "test_engine.h"
#include "test_printers.h"

using namespace testengine;

namespace {

class PrintJob : public ::testing::Test {
protected:
    void SetUp() override {
        err.clear();
        pw_set_print_output(nullptr);
    }
    void TearDown() override {
        if (d.printer_dc) d.DocDone();
        // Resets the global variable that the one-bit test turns on, so that no later test
        // inherits forced one-bit photos.
        EVARIABLE::set("use_1bit_photo", "0");
    }
    EDESTIN_PRINTER d;
};

// Of the four printers only Mono200 turns one-bit photos on. Whenever it is on, the default
// resolution request is dropped (use_default_res 0); otherwise DocSetup keeps it (1).
TEST_F(PrintJob, OneBitModeFollowsTheFaxClassResolution) {
    struct {
        const char* printer;
        int expected;
    } cases[] = {{"Mono195", 0}, {"Mono200", 1}, {"Mono205", 0}, {"Raster600", 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.printer);
        // Requested anew on every round, because a one-bit DocSetup clears use_default_res and the
        // next round must start from the same request.
        d.default_res_requested = 1;
        ASSERT_EQ(d.Set(3201, EVALUE(c.printer)), 0);
        ASSERT_EQ(d.DocSetup(), 0);
        EXPECT_EQ(d.one_bit_photos, c.expected);
        // one_bit_mode is a global that must agree with the destination's own one_bit_photos after
        // each DocSetup.
        EXPECT_EQ(one_bit_mode, c.expected);
        EXPECT_EQ(d.use_default_res, c.expected ? 0 : 1);
        EXPECT_EQ(d.DocDone(), 0);
    }
    // With use_1bit_photo set to "1", Raster600, which gave 0 in the table, gets one-bit photos
    // too. Its document is left open for TearDown to end.
    EVARIABLE::set("use_1bit_photo", "1");
    d.Set(3201, EVALUE("Raster600"));
    ASSERT_EQ(d.DocSetup(), 0);
    EXPECT_EQ(d.one_bit_photos, 1);
    EXPECT_EQ(one_bit_mode, 1);
}

TEST_F(PrintJob, DocSetupResetsTheCanvasAndScaleAndWritesTheGuardLines) {
    // Both a non-null canvas and a nonzero scale are seeded first, so that DocSetup's reset to an
    // empty box and 0 can be seen.
    RTFBLK::canvas = BOX(ICOORD(1, 1), ICOORD(5, 5));
    d.page_scale = 2;
    d.Set(3201, EVALUE("Raster600"));
    ASSERT_EQ(d.DocSetup(), 0);
    EXPECT_TRUE(RTFBLK::canvas == BOX());
    EXPECT_EQ(d.page_scale, 0);
    auto entries = err.entries();
    ASSERT_GE(entries.size(), 2u);
    // The two guard lines bracket everything DocSetup logs: "before" comes first, "after" comes
    // last, and the first is classified 9123.
    EXPECT_EQ(entries.front().message.rfind("Floating pt. control word (before): 0x", 0), 0u);
    EXPECT_EQ(entries.back().message.rfind("Floating pt. control word (after): 0x", 0), 0u);
    EXPECT_EQ(classification(entries.front()), 9123);
}

TEST_F(PrintJob, ANamedPrinterThatCannotBeMadeFails) {
    d.Set(3201, EVALUE("No Such Printer"));
    // A printer name that cannot be opened fails the setup with KEL_CANCELLED, logs class 9221,
    // and leaves no DC behind.
    EXPECT_EQ(d.DocSetup(), KEL_CANCELLED);
    const KEL_LOG_ENTRY* e = find_log("Failed to create printer DC.");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(classification(*e), 9221);
    EXPECT_EQ(d.printer_dc, nullptr);

    // Named, but with an empty name and no printer chosen before.
    err.clear();
    // Set accepts an empty name and returns 0; the failure only shows when DocSetup tries to make
    // the DC.
    EXPECT_EQ(d.Set(3201, EVALUE("")), 0);
    EXPECT_EQ(d.DocSetup(), KEL_CANCELLED);
    EXPECT_NE(find_log("Failed to create printer DC."), nullptr);
}

TEST_F(PrintJob, DocDoneForgetsThePrinterAndReleasesEverything) {
    d.Set(3201, EVALUE("Raster600"));
    ASSERT_EQ(d.DocSetup(), 0);
    ASSERT_EQ(d.DocSetup(), 0);  // again without DocDone: the first DC is released
    EXPECT_EQ(d.printer_settings.resolution, 600);
    EXPECT_EQ(d.DocDone(), 0);
    EXPECT_EQ(d.printer_dc, nullptr);
    // DocDone drops the printer's settings (have_printer and resolution both go to 0) but keeps
    // printer_named. The third DocSetup can therefore open the same printer again without a new
    // Set, and the resolution reads 600 again.
    EXPECT_EQ(d.printer_settings.have_printer, 0);
    EXPECT_EQ(d.printer_settings.resolution, 0);
    EXPECT_EQ(d.printer_named, 1);  // the name stays for the next document
    EXPECT_EQ(d.DocSetup(), 0);
    EXPECT_EQ(d.printer_settings.resolution, 600);
}

TEST_F(PrintJob, CancelAndDocDoneWithoutADocument) {
    // With no document open, Cancel answers KEL_ERR_BAD_STATE, while DocDone has nothing to end
    // and returns 0.
    EXPECT_EQ(d.Cancel(), KEL_ERR_BAD_STATE);
    EXPECT_EQ(d.DocDone(), 0);
}

// The stores are attached straight through set_seq, bypassing WantsData and ConnectRegion. s2's
// Cancel fails with KEL_ERR_IO, so s3 is never asked. Cancel itself answers KEL_ERR_BAD_STATE, and
// the store's code only appears in the log entry.
TEST_F(PrintJob, CancelStopsAtTheFirstStoreThatRefuses) {
    d.Set(3201, EVALUE("Raster600"));
    ASSERT_EQ(d.DocSetup(), 0);
    std::vector<std::unique_ptr<Region>> regions;
    Store s1, s2, s3;
    s2.cancel_result = KEL_ERR_IO;
    Store* stores[] = {&s1, &s2, &s3};
    for (Store* s : stores) {
        regions.emplace_back(new Region(CID_LINE_ART, {}, 0, 0, 10, 10));
        d.PassRegion(regions.back().get());
        d.blk_from_id(regions.back()->object_id)->set_seq(s);
    }
    EXPECT_EQ(d.Cancel(), KEL_ERR_BAD_STATE);
    EXPECT_TRUE(s1.cancelled);
    EXPECT_TRUE(s2.cancelled);
    EXPECT_FALSE(s3.cancelled);
    const KEL_LOG_ENTRY* e = find_log("Called 'xform->Cancel()', expected 0x0, got 0x83000004");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, KEL_ERR_IO);
    EXPECT_EQ(classification(*e), 9122);
    EXPECT_EQ(d.blocks.length(), 0);  // dropped all the same
    EXPECT_NE(d.printer_dc, nullptr);  // the document stays open, aborted, until DocDone
}

TEST_F(PrintJob, DocDoneAfterAFailedStartDocEndsNothing) {
    // The output path lies under a folder the test expects not to exist, so StartDoc fails and
    // DocSetup answers KEL_CANCELLED.
    pw_set_print_output("/nonexistent/folder/doc.pdf");
    d.Set(3201, EVALUE("PDF"));
    EXPECT_EQ(d.DocSetup(), KEL_CANCELLED);
    EXPECT_NE(find_log("StartDoc returned -1."), nullptr);
    err.clear();
    EXPECT_EQ(d.DocDone(), 0);
    EXPECT_EQ(d.printer_dc, nullptr);
    // Since no document was started, DocDone returns 0 and logs nothing about EndDoc.
    EXPECT_EQ(find_log("EndDoc failed; the document was not printed."), nullptr);
    pw_set_print_output(nullptr);
}

// Each case scripts the dialog's answers. Forty straight errors are more than DocSetup asks for,
// since it stops after 17 and reports the count. A single error is reported without a count. A
// plain cancel logs nothing beyond the guard lines.
TEST_F(PrintJob, APrintDialogThatKeepsFailingSaysSo) {
    pw_set_default_printer("Raster600");
    struct Case {
        std::vector<PW_PRINT_DIALOG_ANSWER> answers;
        const char* logged;  // null: a plain cancel, nothing logged
    } cases[] = {
        {std::vector<PW_PRINT_DIALOG_ANSWER>(40, PW_PRINT_DIALOG_ANSWER::Error(PDERR_PRINTERNOTFOUND)),
         "The Print dialog failed 17 times in a row (common-dialog error 0x100B); no printer was chosen."},
        {{PW_PRINT_DIALOG_ANSWER::Error(PDERR_NODEVICES)},
         "The Print dialog failed (common-dialog error 0x1007); no printer was chosen."},
        {{PW_PRINT_DIALOG_ANSWER::Cancel()}, nullptr},
    };
    for (const Case& c : cases) {
        pw_set_print_dialog_provider(pw_print_dialog_script(c.answers));
        // A fresh destination with no Set(3201) has no named printer, so DocSetup must go through
        // the Print dialog.
        EDESTIN_PRINTER unnamed;
        err.clear();
        EXPECT_EQ(unnamed.DocSetup(), KEL_CANCELLED);
        if (c.logged) {
            const KEL_LOG_ENTRY* e = find_log(c.logged);
            ASSERT_NE(e, nullptr) << c.logged;
            EXPECT_EQ(classification(*e), 9221);
        } else {
            for (const auto& e : err.entries()) EXPECT_EQ(e.message.rfind("Floating pt.", 0), 0u) << e.message;
        }
    }
    // Puts the dialog provider and the default printer back, so that later tests open printers by
    // name without a script.
    pw_set_print_dialog_provider({});
    pw_set_default_printer(nullptr);
}

// A chain head whose chained printer destination cancelled the page can end the
// document: the printer answers the cancel from its idle base.
TEST(ChainHead, OverAPrinterTheDocumentEndsAfterACancel) {
    // The registry is reset so that registering head under CID_CHAIN_HEAD and then creating a
    // printer chains the two; the assertion below checks that link.
    EREGISTRY* registry = nullptr;
    ASSERT_EQ(GetRegistryObject(&registry), 0);
    registry->Reset();
    pw_set_print_output(nullptr);
    CMatDestination head;
    registry->Register(&head, CID_CHAIN_HEAD);
    auto printer = std::make_unique<EDESTIN_PRINTER>();
    ASSERT_EQ(head.chained, printer.get());
    ASSERT_EQ(head.Set(3201, EVALUE("Raster600")), 0);
    ASSERT_EQ(head.DocSetup(), 0);
    Region region(CID_LINE_ART, {}, 0, 0, 100, 100);
    ASSERT_EQ(head.PassRegion(&region), 0);
    EXPECT_EQ(head.Cancel(), KEL_ERR_BAD_STATE);  // the printer's own answer, passed on
    // After passing the printer's answer on, the head is back in chain state 0.
    EXPECT_EQ(head.chain_state, 0);
    EXPECT_EQ(head.DocDone(), KEL_CANCELLED);  // ended, as aborted
    EXPECT_EQ(printer->printer_dc, nullptr);
    EXPECT_EQ(head.Set(3201, EVALUE("Raster600")), 0);
    // Destroying the printer unchains the head. The last Set is still accepted while the printer
    // exists.
    printer.reset();
    EXPECT_FALSE(head.IsChained());
    // Reset again so that no later test finds this stack-held head in the registry.
    registry->Reset();
}

TEST_F(PrintJob, TheControlWordComesBackAfterEveryGuardedOperation) {
    // Every later check compares against this word, taken before any printer call.
    const uint16_t before = pw_fpu_control_word();
    const uint16_t changed = before ^ 0x0C00;  // another rounding mode
    d.Set(3201, EVALUE("Raster600"));
    ASSERT_EQ(d.DocSetup(), 0);
    EXPECT_EQ(pw_fpu_control_word(), before);

    // A store that changes the word while the job cancels it.
    std::unique_ptr<Region> r(new Region(CID_LINE_ART, {}, 0, 0, 10, 10));
    // A store whose Cancel changes the control word, so the test can see whether internal_cancel
    // restores it on return.
    struct ChangingStore : Store {
        uint16_t word;
        int Cancel() override {
            pw_set_fpu_control_word(word);
            return Store::Cancel();
        }
    } store;
    store.word = changed;
    d.PassRegion(r.get());
    d.blk_from_id(r->object_id)->set_seq(&store);
    // With a store whose Cancel succeeds, internal_cancel returns 0 and the word is back to its
    // value from before.
    ASSERT_EQ(d.internal_cancel(nullptr), 0);
    EXPECT_TRUE(store.cancelled);
    EXPECT_EQ(pw_fpu_control_word(), before);
    EXPECT_EQ(d.DocDone(), KEL_CANCELLED);  // the cancelled document is not reported as printed
    EXPECT_EQ(pw_fpu_control_word(), before);

    // Left by an exception.
    try {
        // The guard has to restore the word during unwinding too, not only on a normal exit from
        // the scope.
        FPU_GUARD guard;
        pw_set_fpu_control_word(changed);
        throw std::runtime_error("driver failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(pw_fpu_control_word(), before);
}

}  // namespace
