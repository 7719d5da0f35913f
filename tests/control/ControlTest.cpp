// CKZ3Ctrl as a host embeds it, created through KZ3.OCX's class object: drawing, the About box,
// the Properties verb with several controls, the saved-state version, and unloading.
#include <gmock/gmock.h>

#include "TempFolder.h"
#include "clock/Clock.h"
#include "headless/SheetDriver.h"
#include "host/session/PluginLoader.h"
#include "res/Images.h"
#include "res/TypeLib.h"
#include "support/FakeSite.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Each fixture test loads the plug-in afresh, has it create controls, and talks to them through
// the interfaces a container would query. Anything modal goes through the headless backend: a
// handler installed beforehand is called while DoVerb or Invoke is still running, inspects the
// window and closes it, and what it recorded is checked after the call returns. The backend and
// the clock are shared by the whole process, so the fixture sets them up before each test and
// takes the handler away afterwards. Drawing is compared pixel by pixel with the decoded bitmap,
// and the plug-in loader is also tested without the fixture.
constexpr Pixel kShadow = 0x808080;  // bitmap 1's last column and row, never drawn

// The bitmap is decoded on the first call and kept, because the drawing tests ask for it once per
// pixel, up to 6400 times for an 80 x 80 surface.
const Bitmap& Source() {
  static const Bitmap source = *Bitmap::FromBmpFile(Bitmap1File());
  return source;
}

class ControlTest : public ::testing::Test {
 protected:
  ControlTest() {
    Clock::Instance().UseVirtual(true);
    SetBackend(nullptr);
    // Messages left in the shared backend by an earlier test are taken out here, so that the later
    // checks count this test's own.
    HeadlessBackend::Instance().TakeMessages();
  }
  // The handlers capture test locals or the fixture, while the backend lives on; it must let go of
  // them before the next test.
  ~ControlTest() override { HeadlessBackend::Instance().SetModalHandler(nullptr); }

  // Each call makes a further control in the same plug-in. The caller gets a plain reference and
  // does not release it, since the plug-in keeps the control and closes it when unloaded.
  IOleObject& NewControl() {
    std::string error;
    IOleObject* control = plugin.CreateControl(CLSID_KZ3, error);
    EXPECT_NE(control, nullptr) << error;
    return *control;
  }

  template <class Interface>
  ComPtr<Interface> Query(IOleObject& control, REFIID iid) {
    ComPtr<Interface> result;
    EXPECT_EQ(control.QueryInterface(iid, result.put_void()), S_OK);
    return result;
  }

  // The sites outlive the plug-in, which closes its controls when it goes.
  FakeSite siteA, siteB;
  kz3::LoadedPlugin plugin{KZ3_MODULE_PATH};
};

// ---- drawing

TEST(Bitmap1, IsA31x31PictureAndIcon1HoldsTwoSizes) {
  // The picture is 31 pixels each way but drawing uses 30, so the shadow line at index 30 has to
  // be there for the drawing tests to prove that it is left out.
  ASSERT_EQ(Source().Width(), 31);
  ASSERT_EQ(Source().Height(), 31);
  EXPECT_EQ(Source().GetPixel(0, 0), 0xC0C0C0u);
  EXPECT_EQ(Source().GetPixel(2, 2), 0x000000u);
  EXPECT_EQ(Source().GetPixel(14, 10), 0xFFFF00u);
  for (int i = 0; i < 31; ++i) {
    EXPECT_EQ(Source().GetPixel(30, i), kShadow);
    EXPECT_EQ(Source().GetPixel(i, 30), kShadow);
  }
  // Icon directory: two 16-colour images, 32 x 32 and 16 x 16.
  const auto icon = Icon1File();
  // The directory is a 6-byte header followed by 16-byte entries, so two entries end at 6 + 2 * 16
  // = 38; this check keeps the reads below inside the data.
  ASSERT_GT(icon.size(), 38u);
  // The header's numbers are 16-bit with the low byte first, and the shift binds tighter than the
  // or.
  EXPECT_EQ(icon[2] | icon[3] << 8, 1) << "an icon";
  EXPECT_EQ(icon[4] | icon[5] << 8, 2);
  for (int entry = 0; entry < 2; ++entry) {
    const std::uint8_t* e = &icon[6 + 16 * entry];
    EXPECT_EQ(e[0], entry == 0 ? 32 : 16);
    EXPECT_EQ(e[1], entry == 0 ? 32 : 16);
    EXPECT_EQ(e[2], 16) << "colours";
  }
}

// Every proper prefix is tried, from no bytes to one byte short, so a cut in the headers, the
// palette or the pixels must each give no bitmap.
TEST(Bitmap1, NoShortenedFileDecodes) {
  const auto file = Bitmap1File();
  for (std::size_t size = 0; size < file.size(); ++size)
    EXPECT_FALSE(Bitmap::FromBmpFile(file.first(size))) << size << " bytes";
}

struct DrawCase {
  const char* what;
  RECT bounds;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const DrawCase& c, std::ostream* os) {
  *os << c.what;
}

class ControlDraws : public ControlTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(ControlDraws, The30x30SourceAreaOntoTheNormalisedBounds) {
  // The rectangle goes to Draw as given, possibly reversed; the normalised copy serves the
  // expected values alone, so the control has to do its own normalising.
  const RECT given = GetParam().bounds;
  CRect normal(given);
  normal.NormalizeRect();
  constexpr Pixel kBackground = 0x123456;
  Bitmap surface(80, 80, kBackground);
  DeviceContext target(DeviceContext::Kind::Memory);
  target.Select(&surface);
  ComPtr<IViewObject> view = Query<IViewObject>(NewControl(), IID_IViewObject);
  ASSERT_EQ(view->Draw(&target, &given), S_OK);

  for (int y = 0; y < surface.Height(); ++y)
    for (int x = 0; x < surface.Width(); ++x) {
      // Left and top belong to the picture, right and bottom do not. Pixels outside must keep the
      // background, which shows that Draw paints nothing beyond its bounds.
      const bool inside =
          x >= normal.left && x < normal.right && y >= normal.top && y < normal.bottom;
      // Integer division picks the source pixel. In the Doubled case, left 5 and width 60, x = 5
      // and 6 both give column 0 and x = 64 gives 59 * 30 / 60 = 29, so index 30 is not reached.
      // In PartlyOffTheSurface, left -15, surface column 0 shows source column 15 * 30 / 60 = 7.
      const Pixel expected = inside ? Source().GetPixel((x - normal.left) * 30 / normal.Width(),
                                                        (y - normal.top) * 30 / normal.Height())
                                    : kBackground;
      ASSERT_EQ(surface.GetPixel(x, y), expected) << "at " << x << "," << y;
      ASSERT_NE(surface.GetPixel(x, y), kShadow) << "at " << x << "," << y;
    }
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Bounds, ControlDraws,
                         ::testing::Values(DrawCase{"OneToOne", {10, 10, 40, 40}},
                                           DrawCase{"RightBeforeLeft", {40, 10, 10, 40}},
                                           DrawCase{"BottomAboveTop", {10, 40, 40, 10}},
                                           DrawCase{"BothReversedAndStretched", {70, 45, 10, 5}},
                                           DrawCase{"Doubled", {5, 5, 65, 65}},
                                           DrawCase{"PartlyOffTheSurface", {-15, 50, 45, 90}}),
                         [](const auto& info) { return std::string(info.param.what); });

// No scaling formula is involved here, so a mistake shared by the control and the expectation of
// the test above would still show.
TEST_F(ControlTest, OneToOneDrawingIsTheSourceItself) {
  Bitmap surface(30, 30);
  DeviceContext target(DeviceContext::Kind::Memory);
  target.Select(&surface);
  const RECT bounds{0, 0, 30, 30};
  ASSERT_EQ(Query<IViewObject>(NewControl(), IID_IViewObject)->Draw(&target, &bounds), S_OK);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(surface.GetPixel(x, y), Source().GetPixel(x, y));
}

// ---- dispatch and the About box

TEST_F(ControlTest, AboutBoxIsDispatchMinus552AndRunsDialog1Modally) {
  IOleObject& control = NewControl();
  ComPtr<IDispatch> dispatch = Query<IDispatch>(control, DIID_DKZ3);
  DISPID id = 0;
  EXPECT_EQ(dispatch->GetIDOfName("AboutBox", &id), S_OK);
  EXPECT_EQ(id, DISPID_ABOUTBOX);
  UINT typeInfos = 0;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&typeInfos), S_OK);
  EXPECT_EQ(typeInfos, 1u);

  std::vector<std::string> shown;
  // The handler runs inside Invoke below, and its click on OK is what ends the dialog.
  HeadlessBackend::Instance().SetModalHandler([&](Window& dialog) {
    shown.push_back(dialog.text);
    EXPECT_EQ(dialog.rect.cx, 260);
    EXPECT_EQ(dialog.rect.cy, 55);
    std::vector<std::string> texts;
    for (const auto& child : dialog.children) {
      if (child->kind == ControlKind::Icon) {
        EXPECT_EQ(child->resource, 1);
      }
      texts.push_back(child->text);
    }
    EXPECT_THAT(texts, ::testing::Contains("KZ3 Control, Version 1.0"));
    EXPECT_EQ(UserClick(dialog.Child(IDOK)), InputResult::Ok);
  });
  EXPECT_EQ(dispatch->Invoke(DISPID_ABOUTBOX), S_OK);
  // If the dialog had not opened, the checks inside the handler would have been skipped silently;
  // the recorded caption proves that it ran exactly once.
  EXPECT_THAT(shown, ElementsAre("About KZ3 Control"));
  EXPECT_EQ(dispatch->Invoke(1), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(dispatch->GetIDOfName("Refresh", &id), DISP_E_UNKNOWNNAME);
}

// ---- the Properties verb

// What one modal run of the sheet saw: the tabs, and the references held on each site.
struct SheetRun {
  std::size_t tabs;
  int referencesA, referencesB;
};

class PropertiesVerb : public ControlTest {
 protected:
  // The reference counts have to be taken before Close, while the sheet is still up; after DoVerb
  // returns the sheet has given its share back.
  PropertiesVerb() {
    HeadlessBackend::Instance().SetModalHandler([this](Window& sheet) {
      SheetDriver driver(sheet);
      runs.push_back({driver.TabCaptions().size(), siteA.references(), siteB.references()});
      driver.Close();
    });
  }
  std::vector<SheetRun> runs;
};

// The control created last runs its verb first, then the older one. Using the site of the newest
// or of the first control for both sheets would leave one of the call lists wrong.
TEST_F(PropertiesVerb, SheetUsesTheSiteOfTheControlWhoseVerbRanLast) {
  IOleObject& first = NewControl();
  IOleObject& second = NewControl();
  first.SetClientSite(&siteA);
  second.SetClientSite(&siteB);

  EXPECT_EQ(second.DoVerb(OLEIVERB_PROPERTIES, nullptr), S_OK);
  EXPECT_THAT(siteA.CallList(), IsEmpty());
  EXPECT_THAT(siteB.CallList(), ElementsAre("N/50"));
  EXPECT_EQ(first.DoVerb(OLEIVERB_PROPERTIES, nullptr), S_OK);
  EXPECT_THAT(siteA.CallList(), ElementsAre("N/50"));
  EXPECT_THAT(siteB.CallList(), ElementsAre("N/50"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].tabs, 19u);
  // While a sheet runs it holds the reader and the writer of its own site only.
  EXPECT_EQ(runs[0].referencesA, 1);
  // Three references are the control's own, from SetClientSite, plus the sheet's reader and
  // writer; the idle control's site stays at one.
  EXPECT_EQ(runs[0].referencesB, 3);
  EXPECT_EQ(runs[1].referencesA, 3);
  EXPECT_EQ(runs[1].referencesB, 1);
  EXPECT_EQ(siteA.references(), 1);
  EXPECT_EQ(siteB.references(), 1);
}

TEST_F(PropertiesVerb, TwoVerbsInARowOpenTwoSheetsEachAskingTheSiteAgain) {
  IOleObject& control = NewControl();
  control.SetClientSite(&siteA);
  EXPECT_EQ(control.DoVerb(OLEIVERB_PROPERTIES, nullptr), S_OK);
  EXPECT_EQ(control.DoVerb(OLEIVERB_PROPERTIES, nullptr), S_OK);
  EXPECT_THAT(siteA.CallList(), ElementsAre("N/50", "N/50"));
  // The control's site changes between runs: the next sheet asks the new one.
  control.SetClientSite(&siteB);
  EXPECT_EQ(control.DoVerb(OLEIVERB_PROPERTIES, nullptr), S_OK);
  EXPECT_THAT(siteB.CallList(), ElementsAre("N/50"));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].referencesA, 3);
  EXPECT_EQ(runs[1].referencesA, 3) << "the first sheet gave its interfaces back";
  EXPECT_EQ(runs[2].referencesB, 3);
  EXPECT_THAT(HeadlessBackend::Instance().TakeMessages(), IsEmpty());
}

TEST_F(PropertiesVerb, ControlWithoutSiteOpensTheSheetSayingNodeNotAvailable) {
  EXPECT_EQ(NewControl().DoVerb(OLEIVERB_PROPERTIES, nullptr), S_OK);
  ASSERT_EQ(runs.size(), 1u);
  const auto messages = HeadlessBackend::Instance().TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Node not available!");
  // This is a fresh control, again without a site, asked for a verb other than Properties.
  EXPECT_EQ(NewControl().DoVerb(0, nullptr), E_NOTIMPL) << "the only verb is Properties";
}

// ---- identity and saved state

TEST_F(ControlTest, SavedStateCarriesVersion1_0AndConvertsOlderStates) {
  // Saving and loading state are not part of IOleObject, so the test goes to the implementing
  // class; the cast holds because this plug-in's control derives from COleControl.
  auto& control = static_cast<COleControl&>(NewControl());
  PropertyBag saved;
  control.SaveState(saved);
  // The major version sits in the high 16 bits and the minor in the low ones: 1.0 is 0x10000, or
  // 65536.
  EXPECT_EQ(saved, (PropertyBag{{"_Version", "65536"}}));

  PropertyBag older{{"_Version", "1"}};
  control.LoadState(older);
  // The control remembers the version it read, yet the next save writes the current one, which is
  // how an older state gets converted.
  EXPECT_EQ(control.GetVersionLoaded(), 1u);
  PropertyBag converted;
  control.SaveState(converted);
  EXPECT_EQ(converted["_Version"], "65536");

  PropertyBag none;
  control.LoadState(none);
  // A state without a version entry counts as the current version, and the 1 from the previous
  // load does not linger.
  EXPECT_EQ(control.GetVersionLoaded(), 0x10000u);

  CLSID clsid{};
  EXPECT_EQ(control.GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_KZ3);
  EXPECT_EQ(control.GetMiscStatus(), 0x20191u);
  EXPECT_EQ(control.GetUserTypeNameID(), 1u);
}

// ---- loading and unloading

TEST(PluginLoading, UnloadsOnlyWhenNothingIsOutstanding) {
  kz3::LoadedPlugin plugin(KZ3_MODULE_PATH);
  ASSERT_TRUE(plugin.Ok()) << plugin.Error();
  EXPECT_EQ(plugin.CanUnloadNow(), S_OK);
  std::string error;
  IOleObject* control = plugin.CreateControl(CLSID_KZ3, error);
  ASSERT_NE(control, nullptr) << error;
  EXPECT_EQ(plugin.CanUnloadNow(), S_FALSE);
  // This is the ID of the dispatch interface, not of a class, so the module has no class object
  // for it and the error names the ID asked for.
  EXPECT_EQ(plugin.CreateControl(DIID_DKZ3, error), nullptr);
  EXPECT_THAT(error, HasSubstr("no class object for {4B19A584-38AC-11D5-8DA4-00107A158EFD}"));

  control->AddRef();  // someone else still holds it
  // With a reference outstanding the module has to stay loaded, or the holder's next call, here
  // Release, would jump into unmapped code. Once that reference is gone the same call succeeds.
  EXPECT_FALSE(plugin.Unload());
  EXPECT_TRUE(plugin.Ok());
  control->Release();
  EXPECT_TRUE(plugin.Unload());
  EXPECT_FALSE(plugin.Ok());
}

TEST(PluginLoading, FilesThatAreNotPluginsAreReportedInOneLine) {
  TempFolder folder;
  const std::string text = folder.File("notes.txt");
  WriteFile(text, "not a module\n");
  // The module cut short: after its ELF header, and inside its segments.
  const std::string module = ReadFile(KZ3_MODULE_PATH);
  // The two cuts fail at different points of the file check: 64 bytes are just a 64-bit ELF
  // header, while 100000 bytes include the program headers but not all the data they describe.
  const std::string headerOnly = folder.File("header.ocx"), cut = folder.File("cut.ocx");
  WriteFile(headerOnly, module.substr(0, 64));
  WriteFile(cut, module.substr(0, 100000));
  const std::pair<std::string, std::string> cases[] = {
      {folder.File("missing.ocx"), "no such file"},
      {folder.Path().string(), "not a file"},
      {text, "not a loadable module: not an ELF file"},
      {headerOnly, "not a loadable module: the file ends before its program headers"},
      {cut, "not a loadable module: the file ends inside its loadable segments"},
      {KZ3_PLATFORM_PATH, "not a plug-in module (it has no export DllRegisterServer)"},
  };
  for (const auto& [path, message] : cases) {
    kz3::LoadedPlugin plugin(path);
    EXPECT_FALSE(plugin.Ok()) << path;
    EXPECT_THAT(plugin.Error(), HasSubstr(path + ": " + message));
    EXPECT_EQ(plugin.Error().find('\n'), std::string::npos);
    // A plug-in that did not load has no export to call, so registering it gives an error code
    // instead.
    EXPECT_EQ(plugin.RegisterServer(), E_UNEXPECTED);
  }
}

}  // namespace
