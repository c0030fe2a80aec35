// The chained destination base: registration, chain release, the page state
// machine and the trace routine.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "diagnostics.h"
#include "matdest.h"

namespace {

// A destination on the base that registers itself like the printer does.
class Dest : public CMatDestination {
public:
    // Registration is optional so a test can build a head or a destination without touching the
    // registry and then register it by hand under whichever class it needs; registering from the
    // constructor reproduces what the printer does, which the tests below show either lands under
    // CID_DESTINATION or chains to the first waiting chain head.
    explicit Dest(bool do_register = true) {
        if (do_register) RegisterObject(this);
    }
};

// A chained destination that records what reached it.
class Recorder : public EDESTINATION {
public:
    // Every override appends its name and a space, so this string records forwarded calls in order
    // and can be compared with a list built from the calls the head accepted.
    std::string calls;
    int cancel_result = 0;
    // The comma operator appends first and then returns the settable result, so a test can make
    // the chained Cancel fail or succeed.
    int Cancel() override { return calls += "Cancel ", cancel_result; }
    // The results 11 to 18 are all different, so a head's return value shows which chained method
    // produced it.
    int Set(int, const EVALUE&) override { return calls += "Set ", 11; }
    int Get(int, EVALUE*) override { return calls += "Get ", 12; }
    int WantsData(int, EHOLDER**) override { return calls += "WantsData ", 13; }
    int ConnectRegion(int, ESTORE*) override { return calls += "ConnectRegion ", 14; }
    int PassRegion(EMATERIAL*) override { return calls += "PassRegion ", 15; }
    int Sink(PROGRESSINFO*) override { return calls += "Sink ", 16; }
    int DocSetup() override { return calls += "DocSetup ", 17; }
    int DocDone() override { return calls += "DocDone ", 18; }
};

// Counts the registry entries under a class id, or only those equal to object when one is given;
// the queried list goes back through EREGISTRY::Release once counted.
int count_in(CLASS_ID id, EBASEOBJECT* object = nullptr) {
    EREGISTRY* registry = nullptr;
    EXPECT_EQ(GetRegistryObject(&registry), 0);
    EBASEOBJECT** list = nullptr;
    int n = registry->Query(&list, id);
    int hits = 0;
    for (int i = 0; i < n; ++i)
        if (!object || list[i] == object) ++hits;
    EREGISTRY::Release(list);
    return hits;
}

class MatDest : public ::testing::Test {
protected:
    // The registry and the err trace log are shared across tests, so both are emptied first: a
    // chain head left registered by an earlier test would otherwise capture the next Dest that
    // registers itself.
    void SetUp() override {
        EREGISTRY* registry = nullptr;
        ASSERT_EQ(GetRegistryObject(&registry), 0);
        registry->Reset();
        err.clear();
    }
    EREGISTRY* registry() {
        EREGISTRY* r = nullptr;
        GetRegistryObject(&r);
        return r;
    }
};

TEST_F(MatDest, RegistersOnceUnderDestinationsWhenNoHeadWaits) {
    Dest d(false);
    registry()->Register(&d, CID_DESTINATION);  // already there
    // d is already registered by hand, yet a second registration still reports success and the
    // count stays at 1, so it adds no duplicate entry.
    EXPECT_EQ(d.RegisterObject(&d), 0);
    EXPECT_EQ(count_in(CID_DESTINATION, &d), 1);
    EXPECT_EQ(d.chain_heads, nullptr);
    EXPECT_EQ(d.ClassID(), CID_DESTINATION);
}

TEST_F(MatDest, ChainsToTheFirstOfTwoHeads) {
    Dest head1(false), head2(false);
    registry()->Register(&head1, CID_CHAIN_HEAD);
    registry()->Register(&head2, CID_DESTINATION);
    registry()->Register(&head2, CID_CHAIN_HEAD);

    // Registering d chains it to head1, the first head registered; afterwards no head remains
    // under CID_CHAIN_HEAD, and d itself is not put under CID_DESTINATION.
    Dest d;
    EXPECT_EQ(count_in(CID_CHAIN_HEAD), 0);
    EXPECT_EQ(count_in(CID_DESTINATION, &head2), 1);  // a head that was a destination stays one
    EXPECT_EQ(count_in(CID_DESTINATION, &d), 0);      // reachable only through the head
    EXPECT_EQ(head1.chained, &d);
    EXPECT_EQ(head2.chained, nullptr);
    EXPECT_EQ(d.ClassID(), CID_CHAIN_HEAD);
    EXPECT_TRUE(head1.IsChained());
    head1.chained = nullptr;  // d lives on the stack: not the head's to release
}

TEST_F(MatDest, AHeadKeepsTheFirstDestinationThatChainedToIt) {
    Dest head(false);
    Dest first(false), second(false);
    // A second BuildChain leaves chained pointing at first, so a head is never moved on to a later
    // destination.
    head.BuildChain(&first);
    head.BuildChain(&second);
    EXPECT_EQ(head.chained, &first);
    head.chained = nullptr;
}

TEST_F(MatDest, NoRegistryMeansNoRegistration) {
    // Availability is restored before any expectation runs, so later tests see a working registry
    // whatever this one reports.
    SetRegistryAvailable(false);
    Dest d(false);
    int rc = d.RegisterObject(&d);
    SetRegistryAvailable(true);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(count_in(CID_DESTINATION, &d), 0);
}

// The page state machine, call by call: result, state after, what was forwarded.
struct Step {
    const char* call;
    int expected;  // result when chained to the recorder
    int state_after;
};

// Maps a call name to that method with fixed dummy arguments; an unknown name fails the test and
// returns 0.
int call(CMatDestination& d, const std::string& what) {
    EVALUE v;
    if (what == "PassRegion") return d.PassRegion(nullptr);
    if (what == "WantsData") return d.WantsData(1, nullptr);
    if (what == "ConnectRegion") return d.ConnectRegion(1, nullptr);
    if (what == "Sink") return d.Sink(nullptr);
    if (what == "Set") return d.Set(5, v);
    if (what == "Get") return d.Get(5, &v);
    if (what == "DocSetup") return d.DocSetup();
    if (what == "DocDone") return d.DocDone();
    if (what == "Cancel") return d.Cancel();
    ADD_FAILURE() << what;
    return 0;
}

TEST_F(MatDest, PageStateMachineAcceptsAndRefuses) {
    // The states are 0 (between pages), 1 (after PassRegion) and 2 (after WantsData); for example
    // PassRegion moves 0 to 1, WantsData moves 1 to 2, Sink moves 2 back to 0, and a call that is
    // not allowed in the current state returns KEL_ERR_BAD_STATE and leaves the state as it was.
    const Step steps[] = {
        {"ConnectRegion", KEL_ERR_BAD_STATE, 0},  // before any WantsData
        {"WantsData", KEL_ERR_BAD_STATE, 0},
        {"Sink", KEL_ERR_BAD_STATE, 0},
        {"Cancel", KEL_ERR_BAD_STATE, 0},
        {"DocSetup", 17, 0},
        {"PassRegion", 15, 1},
        {"PassRegion", 15, 1},
        {"Set", KEL_ERR_BAD_STATE, 1},  // not during a page
        {"DocDone", KEL_ERR_BAD_STATE, 1},
        {"Get", 12, 1},  // always
        {"ConnectRegion", KEL_ERR_BAD_STATE, 1},
        {"WantsData", 13, 2},
        {"PassRegion", KEL_ERR_BAD_STATE, 2},
        {"ConnectRegion", 14, 2},
        {"WantsData", 13, 2},
        {"Sink", 16, 0},
        {"Sink", KEL_ERR_BAD_STATE, 0},  // the state is back at 0
        {"Set", 11, 0},
        {"DocDone", 18, 0},
    };
    Dest head(false);
    Recorder recorder;
    head.chained = &recorder;
    std::string forwarded;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.call);
        EXPECT_EQ(call(head, s.call), s.expected);
        EXPECT_EQ(head.chain_state, s.state_after);
        // Only accepted calls are added, so the final comparison also proves that a refused call
        // never reaches the chained destination.
        if (s.expected != KEL_ERR_BAD_STATE) forwarded += std::string(s.call) + " ";
    }
    EXPECT_EQ(recorder.calls, forwarded);
    head.chained = nullptr;
}

TEST_F(MatDest, CancelReturnsToIdleOnlyWhenTheChainedCancelSucceeds) {
    Dest head(false);
    Recorder recorder;
    head.chained = &recorder;
    head.chain_state = 2;
    recorder.cancel_result = KEL_ERR_NO_MEMORY;
    // A failed chained Cancel is passed back and the page stays in state 2, so the caller can try
    // to cancel again.
    EXPECT_EQ(head.Cancel(), KEL_ERR_NO_MEMORY);
    EXPECT_EQ(head.chain_state, 2);
    recorder.cancel_result = 0;
    EXPECT_EQ(head.Cancel(), 0);
    EXPECT_EQ(head.chain_state, 0);
    // A chained destination with no page under way any more (a printer
    // destination after aborting its document) answers KEL_ERR_BAD_STATE: the
    // head's page is over too, and the document can be ended.
    head.chain_state = 1;
    recorder.cancel_result = KEL_ERR_BAD_STATE;
    // KEL_ERR_BAD_STATE from the chained Cancel is still returned but counts as the page being
    // over: the state goes to 0, and DocDone, refused in state 1, is then forwarded (18).
    EXPECT_EQ(head.Cancel(), KEL_ERR_BAD_STATE);
    EXPECT_EQ(head.chain_state, 0);
    EXPECT_EQ(head.DocDone(), 18);
    head.chained = nullptr;
}

TEST_F(MatDest, UnchainedResults) {
    Dest d(false);
    EVALUE v(42);
    // Without a chained destination, id 1200 answers 1 and leaves v alone, while any other id is
    // KEL_ERR_UNSUPPORTED.
    EXPECT_EQ(d.Get(1200, &v), 1);
    EXPECT_EQ((int)v, 42);  // untouched
    EXPECT_EQ(d.Get(5, &v), KEL_ERR_UNSUPPORTED);
    EXPECT_TRUE(d.IsA(CID_DESTINATION));
    EXPECT_FALSE(d.IsA(CID_CHAIN_HEAD));
    EXPECT_STREQ(d.Name(), "Unknown");
    EXPECT_FALSE(d.IsChained());

    d.chain_state = 2;
    // Unchained, Cancel mid-page reports KEL_CANCELLED without leaving state 2; only Sink returns
    // the state to 0, after which Cancel is refused.
    EXPECT_EQ(d.Cancel(), KEL_CANCELLED);
    EXPECT_EQ(d.chain_state, 2);
    EXPECT_EQ(d.Sink(nullptr), 0);
    EXPECT_EQ(d.chain_state, 0);
    EXPECT_EQ(d.Cancel(), KEL_ERR_BAD_STATE);
}

TEST_F(MatDest, AChainedDestinationIsItsMakersToDestroy) {
    // A destination that chained itself to a head when it was made belongs to
    // whoever made it (a module's instance table): the head only forgets it.
    auto* head = new Dest(false);
    registry()->Register(head, CID_CHAIN_HEAD);
    // Because head is registered under CID_CHAIN_HEAD, constructing this Dest with registration
    // chains it straight into head.
    auto* chained = new Dest();
    ASSERT_EQ(head->chained, chained);
    head->chain_state = 1;
    delete head;  // mid-page
    EXPECT_EQ(chained->chain_state, 0);

    head = new Dest(false);
    head->chained = chained;
    delete head;  // idle: still not the head's to free
    EXPECT_STREQ(chained->Name(), "Unknown");  // alive (the sanitizer build checks the frees)

    // Destroyed first, the chained destination is taken out of its head.
    head = new Dest(false);
    head->chained = chained;
    head->chain_state = 2;
    // Deleting the chained destination clears the head's pointer and resets it to state 0, so the
    // head's DocDone now gives the unchained result 0 instead of forwarding.
    delete chained;
    EXPECT_FALSE(head->IsChained());
    EXPECT_EQ(head->chain_state, 0);
    EXPECT_EQ(head->DocDone(), 0);
    delete head;
}

TEST_F(MatDest, ChainedDestinationFromAnotherModuleIsReleasedThroughItsDeleteClass) {
    const std::string path = std::string(PW_BIN_DIR) + "/chained_test_module.dst";
    Dest* head = new Dest(false);
    registry()->Register(head, CID_CHAIN_HEAD);

    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr);
    auto new_class = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "NewClass")));
    ASSERT_NE(new_class, nullptr);
    // NewClass in the loaded module returns instance index 0, and the destination it creates
    // chains itself into the registered head, as the Name and DocSetup results that follow show.
    int index = new_class();
    ASSERT_EQ(index, 0);
    ASSERT_NE(head->chained, nullptr);
    EXPECT_STREQ(head->Name(), "ChainedDestination");
    EXPECT_EQ(head->DocSetup(), 0x1234);
    // Storing the module handle and instance index on the head is what lets the head's destructor
    // release the destination through that module rather than deleting it directly.
    head->chained_module = module;
    head->chained_instance = index;

    delete head;
    // With RTLD_NOLOAD, dlopen returns null only when the library is no longer loaded, so this
    // checks that destroying the head also unloaded the module.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "module still loaded";
}

TEST(DestTrace, CutsAt199CharactersAndKeepsPercentSigns) {
    struct Case {
        std::string text;
        std::string logged;
    } cases[] = {
        {std::string(250, 'a'), std::string(199, 'a')},
        {std::string(199, 'b'), std::string(199, 'b')},
        {std::string(198, 'c'), std::string(198, 'c') + "\n"},
        {"0123456789", "0123456789\n"},
    };
    for (const Case& c : cases) {
        err.clear();
        // 199 characters are kept; a newline is added only when the text is shorter than that, so
        // 198 characters plus newline are logged but 199 or 250 characters come out as 199 with
        // none.
        dest_trace("%s", c.text.c_str());
        auto entries = err.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.logged);
        EXPECT_EQ(entries[0].source, "Destination");
        EXPECT_EQ(entries[0].code, 0);
        EXPECT_EQ(entries[0].line, 0);
        EXPECT_EQ(entries[0].label * 1000 + entries[0].show * 100 + entries[0].action * 10 + entries[0].detail,
                  9224);
    }
    err.clear();
    // The text passed as an argument is logged literally, with its percent signs not read as
    // further format directives.
    dest_trace("%s", "100%s sure %d");
    EXPECT_EQ(err.entries().at(0).message, "100%s sure %d\n");
}

TEST_F(MatDest, EveryForwarderWritesItsTraceLine) {
    Dest d(false);
    err.clear();
    d.chain_state = 2;
    // In state 2 ConnectRegion is accepted, and with nothing chained the base still writes its own
    // trace line for the call.
    d.ConnectRegion(1, nullptr);
    auto entries = err.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().message, "(Base) ConnectRegion\n");
}

}  // namespace
