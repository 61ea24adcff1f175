#include "Units/MainWnd.h"

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Units/LauncherResources.h"
#include "Units/Settings.h"
#include "platform/Fonts.h"
#include "platform/MessageBox.h"
#include "platform/MulDiv.h"
#include "platform/Process.h"
#include "platform/ProcessStart.h"
#include "platform/Resources.h"
#include "platform/SystemInfo.h"
#include "vcl/TApplication.h"
#include "vcl/TMemoryStream.h"
#include "vcl/TPicture.h"
#include "vcl/WindowApi.h"

TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;
bool lastHitWasDrag = false;

namespace {

constexpr int FormWidth = 849;
constexpr int FormHeight = 645;
// Rows of the tooltips: Close, Minimize, the web site and the chat buttons; a flag shows row
// LanguageNameRow of its own language's block.
constexpr int CloseHintRow = 18;
constexpr int MinimizeHintRow = 19;
constexpr int WebsiteHintRow = 20;
constexpr int ChatHintRow = 21;
constexpr int LanguageNameRow = 22;

// The picture in the program's RCDATA resource `name`; nullopt when the program does not
// carry it or it is no PNG.
std::optional<TPngImage> PictureResource(const UnicodeString& name) {
  const HMODULE module = MainInstance();
  const HRSRC resource = FindResource(module, name, RT_RCDATA);
  if (resource == nullptr) return std::nullopt;
  const HGLOBAL loaded = LoadResource(module, resource);
  const void* data = LockResource(loaded);
  if (data == nullptr) return std::nullopt;
  // Both windows are built from the same form data: the second takes the pictures the first
  // decoded (the program's resources never change while it runs). Main thread only.
  static std::map<const void*, std::optional<TPngImage>> decoded;
  if (const auto known = decoded.find(data); known != decoded.end()) return known->second;
  TMemoryStream stream;
  stream.WriteBuffer(data, SizeofResource(module, resource));
  FreeResource(loaded);
  stream.SetPosition(0);
  std::optional<TPngImage> image(std::in_place);
  try {
    image->LoadFromStream(stream);
  } catch (const EPngError&) {
    image.reset();
  }
  decoded.emplace(data, image);
  return image;
}

// A picture the form stores, from its RCDATA resource "<control>.<property>".
std::optional<TPngImage> FormPicture(const char16_t* control, const char16_t* property) {
  return PictureResource(UnicodeString(control) + u"." + property);
}

// The shown picture that the form stores with a button: its picture for its enabled state.
// Without it a still button would stay blank until its first animation tick.
void ShowStatePicture(TImgBtn& button) {
  button.SetPicture(button.Enabled() ? *button.UpPict() : *button.DisPict());
}

void LoadBarPictures(TALProgressBar& bar, const char16_t* name) {
  if (auto picture = FormPicture(name, u"Background")) bar.SetBackground(*picture);
  if (auto picture = FormPicture(name, u"Bar")) bar.SetBar(*picture);
  if (auto picture = FormPicture(name, u"Peak")) bar.SetPeak(*picture);
}

using PictureSetter = void (TImgBtn::*)(const TPicture&);

// Hands `png` to one of the button's state pictures.
void SetStatePicture(TImgBtn& button, PictureSetter setter, const TPngImage& png) {
  TPicture picture;
  picture.SetGraphic(&png);
  (button.*setter)(picture);
}

void LoadButtonPictures(TImgBtn& button, const char16_t* name) {
  const std::pair<const char16_t*, PictureSetter> states[] = {
      {u"UpPict", &TImgBtn::SetUpPict},
      {u"OverPict", &TImgBtn::SetOverPict},
      {u"DownPict", &TImgBtn::SetDownPict},
      {u"DisPict", &TImgBtn::SetDisPict},
  };
  for (const auto& [property, setter] : states) {
    if (auto png = FormPicture(name, property)) SetStatePicture(button, setter, *png);
  }
  ShowStatePicture(button);
}

void SetLabelFont(TLabel& label, int height, TColor color) {
  TFont* font = label.Font();
  font->SetName(u"Cambria");
  font->SetHeight(height);
  font->SetColor(color);
  font->SetQuality(TFontQuality::fqClearType);
}

// MulDiv(colour, alpha, 255) for bytes: the product is never negative and the divisor odd,
// so rounding to the nearest is adding 127 before the division; for every product of two
// bytes that division is the shifts below, which a loop over a row turns into vector code.
inline std::uint8_t Premultiplied(unsigned colour, unsigned alpha) {
  static_assert(MulDiv(3, 128, 255) == (3 * 128 + 127) / 255);
  const unsigned t = colour * alpha + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// The numbers of the button pictures of language base `base`: b + 50 to b + 55.
std::array<std::int32_t, 6> LanguagePictures(int base) {
  std::array<std::int32_t, 6> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    numbers[i] = base + ButtonPictures + static_cast<std::int32_t>(i);
  }
  return numbers;
}

// The face part of row 0: after its first "|", or the whole row without one.
UnicodeString FaceOf(const UnicodeString& row0) {
  const std::size_t bar = row0.find(u'|');
  return bar == UnicodeString::npos ? row0 : row0.substr(bar + 1);
}

}  // namespace

TMainForm::TMainForm(TComponent* owner)
    : TForm(owner),
      langRows(std::make_unique<TStringList>()),
      dragMask(std::make_unique<TBitmap>()) {
  // The image pack's check and the pictures the creation handlers take first (the skin, the
  // first language's buttons) are worked out on other cores while the controls are built.
  std::vector<std::int32_t> firstPictures{SkinImage};
  for (const std::int32_t number : LanguagePictures(0)) firstPictures.push_back(number);
  TPngPack::LoadAhead(ResourceName(std::uint16_t{1}), firstPictures);
  // Building the controls one by one would recompose the skin beneath them at every step;
  // the form is composed once its creation handler has run (which takes the shadow window's
  // controls away unpainted).
  HoldPaintingUntilCreated();
  SetBounds(0, 0, FormWidth, FormHeight);
  SetBorderStyle(bsNone);
  SetCaption(u"Aurelion");
  SetColor(clBtnFace);
  SetTransparentColorValue(clBtnFace);
  SetDoubleBuffered(true);
  Font()->SetName(u"Tahoma");
  Font()->SetHeight(-11);
  SetPosition(poScreenCenter);
  CreateControls();
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnKeyDown = [this](TObject* sender, unsigned& key, TShiftState shift) {
    FormKeyDown(sender, key, shift);
  };
  SetVisible(true);
}

TMainForm::~TMainForm() {
  // The pack's check and decodes started by the constructor (a form that never ran its
  // creation handler has not waited for them).
  TPngPack::WaitAhead();
}

void TMainForm::CreateControls() {
  const auto placed = [this](auto* control, const char16_t* name, int left, int top, int width,
                             int height) {
    control->SetName(name);
    control->SetBounds(left, top, width, height);
    control->SetParent(this);
    return control;
  };
  const auto label = [&](const char16_t* name, int left, int top, int width, int height) {
    TLabel* control = placed(new TLabel(this), name, left, top, width, height);
    control->SetTag(1);
    control->SetColor(clBtnFace);
    // Drawn over the skin that `background` shows beneath, so the text sits on the art
    // instead of in a grey box.
    control->SetTransparent(true);
    return control;
  };
  const auto button = [&](const char16_t* name, int left, int top, int width, int height) {
    TImgBtn* control = placed(new TImgBtn(this), name, left, top, width, height);
    control->SetAutoSize(true);
    return control;
  };
  const auto bar = [&](const char16_t* name, int left, int top) {
    TALProgressBar* control = placed(new TALProgressBar(this), name, left, top, 661, 18);
    control->SetTag(1);
    control->SetMax(100);
    control->SetPeakX(-1);
    LoadBarPictures(*control, name);
    return control;
  };
  const auto hiddenLink = [](TImgBtn* control) {
    control->SetEnabled(false);
    control->SetVisible(false);
  };

  background = placed(new TImage(this), u"background", 0, 0, FormWidth, FormHeight);
  background->SetAutoSize(true);
  file_progress = bar(u"file_progress", 94, 468);
  CloseBtn = button(u"CloseBtn", 778, 150, 9, 9);
  LoadButtonPictures(*CloseBtn, u"CloseBtn");
  // 20 x 20 pixels round the 9 x 9 picture, beside Minimize's without overlapping it.
  CloseBtn->SetHitArea({-4, -5, 16, 15});
  total_progress = bar(u"total_progress", 94, 500);
  MinBtn = button(u"MinBtn", 760, 149, 9, 9);
  LoadButtonPictures(*MinBtn, u"MinBtn");
  MinBtn->SetHitArea({-6, -5, 14, 15});
  ForumBtn = button(u"ForumBtn", 677, 586, 18, 18);
  LoadButtonPictures(*ForumBtn, u"ForumBtn");
  hiddenLink(ForumBtn);
  FbBtn = button(u"FbBtn", 666, 8, 47, 33);
  hiddenLink(FbBtn);
  downloadStatus = label(u"downloadStatus", 601, 487, 155, 12);
  downloadStatus->SetAlignment(taRightJustify);
  SetLabelFont(*downloadStatus, -11, RGB(136, 126, 104));
  StartBtn = button(u"StartBtn", 346, 549, 158, 36);
  StartBtn->SetEnabled(false);
  StartBtn->SetFramesCount(48);
  StartBtn->SetInterval(30);
  FullCheckBtn = button(u"FullCheckBtn", 634, 518, 121, 16);
  FullCheckBtn->SetEnabled(false);
  lblStatus = label(u"lblStatus", 94, 515, 542, 17);
  lblStatus->SetCaption(u"Loading...");
  SetLabelFont(*lblStatus, -15, RGB(136, 126, 104));
  engBtn = button(u"engBtn", 772, 53, 19, 12);
  engBtn->SetTag(0);
  LoadButtonPictures(*engBtn, u"engBtn");
  hiddenLink(engBtn);
  secondlangBtn = button(u"secondlangBtn", 772, 35, 19, 12);
  secondlangBtn->SetTag(100);
  LoadButtonPictures(*secondlangBtn, u"secondlangBtn");
  hiddenLink(secondlangBtn);
  speedStatus = label(u"speedStatus", 631, 455, 125, 12);
  speedStatus->SetAlignment(taRightJustify);
  SetLabelFont(*speedStatus, -11, RGB(136, 126, 104));
  fileProgress = label(u"fileProgress", 94, 451, 120, 17);
  fileProgress->SetCaption(u"File Progress");
  SetLabelFont(*fileProgress, -15, RGB(204, 195, 168));
  totalProgress = label(u"totalProgress", 94, 483, 120, 17);
  totalProgress->SetCaption(u"Total Progress");
  SetLabelFont(*totalProgress, -15, RGB(204, 195, 168));
  WebsiteBtn = button(u"WebsiteBtn", 705, 543, 19, 18);
  LoadButtonPictures(*WebsiteBtn, u"WebsiteBtn");
  AccountBtn = button(u"AccountBtn", 709, 588, 15, 16);
  LoadButtonPictures(*AccountBtn, u"AccountBtn");
  hiddenLink(AccountBtn);
  DiscordBtn = button(u"DiscordBtn", 737, 543, 18, 18);
  LoadButtonPictures(*DiscordBtn, u"DiscordBtn");
  Panel1 = placed(new TPanel(this), u"Panel1", 772, 8, 752, 21);
  Panel1->SetVisible(false);
  Panel1->SetBevelOuter(bvNone);
  Panel1->SetCaption(u"Panel1");
  // The hero area's well, aligned with the bars below it; shown once the feed has items.
  newsPanel = placed(new TNewsPanel(this), u"newsPanel", 94, 196, 661, 224);
  newsPanel->SetVisible(false);

  // What a handler raises is shown with the application's exception display, as the main
  // loop of the class library does for every event.
  const auto handler = [this](void (TMainForm::*method)(TObject*)) {
    return [this, method](TObject* sender) {
      try {
        (this->*method)(sender);
      } catch (...) {
        Application->HandleException();
      }
    };
  };
  CloseBtn->OnClick = handler(&TMainForm::CloseBtnClick);
  MinBtn->OnClick = handler(&TMainForm::MinBtnClick);
  ForumBtn->OnClick = handler(&TMainForm::ForumBtnClick);
  FbBtn->OnClick = handler(&TMainForm::FbBtnClick);
  WebsiteBtn->OnClick = handler(&TMainForm::WebsiteBtnClick);
  AccountBtn->OnClick = handler(&TMainForm::AccountBtnClick);
  DiscordBtn->OnClick = handler(&TMainForm::DiscordBtnClick);
  FullCheckBtn->OnClick = handler(&TMainForm::FullCheckBtnClick);
  StartBtn->OnClick = handler(&TMainForm::StartBtnClick);
  engBtn->OnClick = handler(&TMainForm::engBtnClick);
  secondlangBtn->OnClick = handler(&TMainForm::secondlangBtnClick);
  newsPanel->OnLinkClick = [this](const UnicodeString& link) { OpenLink(link); };
  for (TImgBtn* hinted : {CloseBtn, MinBtn, WebsiteBtn, DiscordBtn, engBtn, secondlangBtn}) {
    hinted->SetShowHint(true);
  }
}

void TMainForm::FormCreate(TObject* /*sender*/) {
  // Both windows carry the icon: the shadow window has the taskbar entry, and the window
  // switcher may list either.
  if (auto icon = PictureResource(IconResourceName)) SetIcon(*icon);
  if (this == MainForm) {
    RunStartUpSteps();
    CreateShadowWindow();
  } else {
    CreateInteractiveWindow();
  }
}

void TMainForm::CreateShadowWindow() {
  // The window, and the picture at the form's size, are made before the pack is waited for,
  // while the skin decodes; the premultiplication gives the picture the skin's size.
  Handle();
  TBitmap bitmap(Width(), Height(), pf32bit);
  pack.LoadFromResource(ResourceName(std::uint16_t{1}));
  // Only read here: the picture the pack keeps decoded is used in place.
  TPngImage decoded;
  const TPngImage& skin = pack.Image(SkinImage, decoded);
  SetWidth(skin.Width());
  SetHeight(skin.Height());

  PremultiplySkin(skin, bitmap);
  SetWindowLong(Handle(), GWL_EXSTYLE, GetWindowLong(Handle(), GWL_EXSTYLE) | WS_EX_LAYERED);
  const SIZE size{skin.Width(), skin.Height()};
  const POINT origin{0, 0};
  BLENDFUNCTION blend;
  blend.BlendOp = AC_SRC_OVER;
  blend.BlendFlags = 0;
  blend.SourceConstantAlpha = 255;
  blend.AlphaFormat = AC_SRC_ALPHA;
  UpdateLayeredWindow(Handle(), Canvas()->Handle(), nullptr, &size, bitmap.Canvas().Handle(),
                      &origin, 0, &blend, ULW_ALPHA);

  for (int i = ComponentCount() - 1; i >= 0; --i) {
    if (dynamic_cast<TControl*>(Components(i)) != nullptr) delete Components(i);
  }
  background = nullptr;
  file_progress = total_progress = nullptr;
  CloseBtn = MinBtn = ForumBtn = FbBtn = StartBtn = FullCheckBtn = nullptr;
  engBtn = secondlangBtn = WebsiteBtn = AccountBtn = DiscordBtn = nullptr;
  downloadStatus = lblStatus = speedStatus = fileProgress = totalProgress = nullptr;
  Panel1 = nullptr;
  newsPanel = nullptr;
}

void TMainForm::CreateInteractiveWindow() {
  options = ReadLauncherOptions();
  if (options.showLanguages) {
    for (TImgBtn* flag : {engBtn, secondlangBtn}) {
      flag->SetVisible(true);
      flag->SetEnabled(true);
      ShowStatePicture(*flag);
    }
  }
  pack.LoadFromResource(ResourceName(std::uint16_t{1}));
  RegisterLanguageFonts();
  LoadLanguage(u"");

  pack.LoadFromResource(ResourceName(std::uint16_t{1}));
  {
    // The new PNG image goes to `background` itself, so it is not copied once more.
    auto skin = std::make_unique<TPngImage>();
    pack.GetImage(SkinImage, *skin);
    background->Picture()->TakeGraphic(std::move(skin));
  }
  std::unique_ptr<TRegion> region = BuildFormRegion(*this, background, Panel1->BoundsRect());
  SetWindowRgn(Handle(), region.release(), true);

  SetColor(clWhite);
  SetTransparentColorValue(Color());
  SetTransparentColor(true);

  // The taskbar list exists from major.minor 6.1 on. Where the system offers none (POSIX) or
  // it cannot be made, `taskbar` stays null and the update thread makes no taskbar call.
  const OsVersion version = GetOsVersion();
  const bool taskbarSystem = version.major > 6 || (version.major == 6 && version.minor > 0);
  if (taskbarSystem) {
    taskbarList = CreateTaskbarList();
    taskbar = taskbarList.get();
  }
  if (taskbar != nullptr) {
    taskbar->SetProgressState(Application->MainFormHandle(), TBPF_NOPROGRESS);
  }

  StartBtn->SetEnabled(false);
  FullCheckBtn->SetEnabled(false);

  BuildDragMask(*this, Width(), Height(), *dragMask);

  CreateBrowser();

  StartUpdateThread(CheckMode::Quick);
  StartNewsThread();
}

void TMainForm::StartNewsThread() {
  if (options.newsFeed.empty()) return;
  NewsRequest request{options.newsFeed, options.skipPeerCheck, options.skipHostCheck};
  newsThread = std::make_unique<TNewsThread>(
      std::move(request), [this](std::vector<FeedItem> items) { ShowNews(std::move(items)); });
  newsThread->Start();
}

void TMainForm::ShowNews(std::vector<FeedItem> items) {
  std::vector<NewsEntry> entries;
  entries.reserve(items.size());
  for (FeedItem& item : items) {
    entries.push_back({std::move(item.title), std::move(item.date), std::move(item.summary),
                       std::move(item.link)});
  }
  newsPanel->SetItems(std::move(entries));
  newsPanel->SetVisible(true);
  std::unique_ptr<TRegion> region = BuildFormRegion(*this, background, Panel1->BoundsRect());
  SetWindowRgn(Handle(), region.release(), true);
}

void TMainForm::CreateBrowser() {
  browserReady = false;
  browser = std::make_unique<TWebBrowser>(nullptr);
  browser->SetBoundsRect(Panel1->BoundsRect());
  browser->OnDocumentComplete = [this](TObject* sender, const UnicodeString& url) {
    BrowserDocumentComplete(sender, url);
  };
  browser->OnBeforeNavigate2 = [this](TObject* sender, const UnicodeString& url, bool& cancel) {
    BrowserBeforeNavigate2(sender, url, cancel);
  };
  browser->OnNewWindow2 = [this](TObject* sender, bool& cancel) {
    BrowserNewWindow2(sender, cancel);
  };
  browser->Hide();
}

DownloadSettings TMainForm::MakeDownloadSettings(CheckMode mode) {
  DownloadSettings settings;
  settings.baseUrl = AppSettings.baseUrl;
  settings.gamePath = AppSettings.gamePath;
  settings.fullCheck = mode == CheckMode::Full;
  settings.window = this;
  settings.skipPeerCheck = options.skipPeerCheck;
  settings.skipHostCheck = options.skipHostCheck;
  settings.manifestKeys = options.manifestKeys;
  settings.retries = options.retries;
  return settings;
}

void TMainForm::StartUpdateThread(CheckMode mode) {
  auto next = std::make_unique<TDownloaderThread>(
      /*createSuspended=*/true, MakeDownloadSettings(mode), &taskbar, &AppSettings.storedTimestamp);
  // The previous run has returned (Full check is enabled only by a run's finish steps), so
  // releasing it does not wait.
  thread = std::move(next);
  thread->Start();
}

// ---- Messages -----------------------------------------------------------------------------

void TMainForm::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_MOVE: WMMove(message); return;
    case WM_NCHITTEST: WMNCHitTest(message); return;
    // Either window's close request ends the launcher as the Close button does; closing just
    // the interactive window would leave the shadow window on the screen.
    case WM_CLOSE: CloseBtnClick(this); return;
    default: TForm::Dispatch(message);
  }
}

void TMainForm::WMNCHitTest(TMessage& message) {
  if (!Enabled()) return;
  if (this == MainForm) {
    lastHitWasDrag = false;
    message.Result = HTCAPTION;
    return;
  }
  const int x = GET_X_LPARAM(message.LParam) - Left();
  const int y = GET_Y_LPARAM(message.LParam) - Top();
  // A point outside the mask (the pointer can be reported past the window's edge while a
  // button is held) is no drag area.
  lastHitWasDrag = x >= 0 && y >= 0 && x < dragMask->Width() && y < dragMask->Height() &&
                   dragMask->ScanLine(y)[x] != 0;
  if (lastHitWasDrag) {
    message.Result = HTCAPTION;
  } else {
    DefaultHandler(message);
  }
}

void TMainForm::WMMove(TMessage& /*message*/) {
  if (!Enabled()) return;
  if (this != MainForm && !lastHitWasDrag) return;
  TRect rect;
  if (!GetWindowRect(Handle(), &rect)) return;
  TMainForm* other = this == MainForm ? (MainFormFG != nullptr ? MainFormFG : MainForm) : MainForm;
  if (other == nullptr) return;
  SetWindowPos(other->Handle(), nullptr, rect.Left, rect.Top, 0, 0, SWP_NOSIZE);
}

// ---- Language -----------------------------------------------------------------------------

void TMainForm::RegisterLanguageFonts() {
  for (int base = 0;; base += 100) {
    const UnicodeString row = LoadStr(base);
    if (row.empty()) return;
    // A row without "|" names no resource (and so stops the launcher below).
    const std::size_t bar = row.find(u'|');
    LoadFontResource(bar == UnicodeString::npos ? UnicodeString() : row.substr(0, bar));
  }
}

void TMainForm::LoadFontResource(const UnicodeString& name) {
  const HMODULE module = MainInstance();
  const HRSRC resource = name.empty() ? nullptr : FindResource(module, name, RT_RCDATA);
  if (resource == nullptr) {
    MessageBox(nullptr, u"Failure", u"FindResource", MB_ICONERROR);
    ExitProcess(1);
  }
  const HGLOBAL loaded = LoadResource(module, resource);
  const void* data = LockResource(loaded);
  if (data == nullptr) {
    MessageBox(nullptr, u"Failure", u"LoadResource", MB_ICONERROR);
    ExitProcess(1);
  }
  DWORD faces = 0;
  if (AddFontMemResourceEx(data, SizeofResource(module, resource), nullptr, &faces) == nullptr) {
    MessageBox(nullptr, u"Failure", u"AddFontMemResourceEx", MB_ICONERROR);
    ExitProcess(1);
  }
}

void TMainForm::LoadLanguage(const UnicodeString& suffix) {
  ++FRowsGeneration;
  langRows->Clear();
  for (int id = langBase;; ++id) {
    UnicodeString row = LoadStr(id);
    if (row.empty()) break;
    langRows->Add(std::move(row));
  }
  const UnicodeString face = FaceOf((*langRows)[0]);

  const int tag = lblStatus->Tag();
  if (tag != 0) {
    lblStatus->SetCaption(tag > 0 ? (*langRows)[tag] : (*langRows)[-tag] + suffix);
    for (TLabel* label : {lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress}) {
      label->Font()->SetName(face);
    }
  }
  fileProgress->SetCaption((*langRows)[11]);
  totalProgress->SetCaption((*langRows)[12]);
  newsPanel->SetFaceName(face);
  ApplyHints();

  // Pictures b + 50 to b + 55, in this order, each to the states listed with it.
  struct PackPicture {
    TImgBtn* button;
    std::vector<PictureSetter> setters;
  };
  const PackPicture pictures[] = {
      {FullCheckBtn, {&TImgBtn::SetDisPict}},
      {FullCheckBtn, {&TImgBtn::SetUpPict, &TImgBtn::SetDownPict}},
      {FullCheckBtn, {&TImgBtn::SetOverPict}},
      {StartBtn, {&TImgBtn::SetDisPict}},
      {StartBtn, {&TImgBtn::SetUpPict, &TImgBtn::SetDownPict}},
      {StartBtn, {&TImgBtn::SetOverPict}},
  };
  pack.DecodeAhead(LanguagePictures(langBase));
  TPngImage decoded;
  int number = langBase + ButtonPictures;
  for (const PackPicture& picture : pictures) {
    // Only read here: the picture the pack keeps decoded is used in place.
    const TPngImage& image = pack.Image(number++, decoded);
    // One picture for all the states it goes to: each setter copies it into its state.
    TPicture state;
    state.SetGraphic(&image);
    for (PictureSetter setter : picture.setters) (picture.button->*setter)(state);
  }
  ShowStatePicture(*FullCheckBtn);
  ShowStatePicture(*StartBtn);
}

void TMainForm::ApplyHints() {
  const auto row = [this](int r) {
    return r < langRows->Count() ? (*langRows)[r] : UnicodeString();
  };
  CloseBtn->SetHint(row(CloseHintRow));
  MinBtn->SetHint(row(MinimizeHintRow));
  WebsiteBtn->SetHint(row(WebsiteHintRow));
  DiscordBtn->SetHint(row(ChatHintRow));
  for (TImgBtn* flag : {engBtn, secondlangBtn})
    flag->SetHint(LoadStr(flag->Tag() + LanguageNameRow));
}

void TMainForm::engBtnClick(TObject* /*sender*/) { SwitchLanguage(*engBtn); }

void TMainForm::secondlangBtnClick(TObject* /*sender*/) { SwitchLanguage(*secondlangBtn); }

void TMainForm::SwitchLanguage(const TImgBtn& flag) {
  const TImgBtn* button = &flag;
  if (button->Tag() == langBase) return;
  UnicodeString suffix;
  const int tag = lblStatus->Tag();
  if (tag < 0) {
    const std::size_t shown = (*langRows)[-tag].size();
    const UnicodeString& caption = lblStatus->Caption();
    suffix = caption.size() > shown ? caption.substr(shown) : UnicodeString();
  }
  langBase = button->Tag();
  LoadLanguage(suffix);
}

// ---- Commands -----------------------------------------------------------------------------

void TMainForm::CloseBtnClick(TObject* /*sender*/) { ExitProcess(0); }

void TMainForm::MinBtnClick(TObject* /*sender*/) { Application->Minimize(); }

void TMainForm::FormKeyDown(TObject* /*sender*/, unsigned& key, TShiftState /*shift*/) {
  TMainForm* window = MainFormFG;
  if (window == nullptr || window->StartBtn == nullptr) return;
  if (key == VK_ESCAPE) {
    window->CloseBtnClick(window->CloseBtn);
  } else if (key == VK_RETURN && window->StartBtn->Enabled()) {
    window->StartBtnClick(window->StartBtn);
  }
}

void TMainForm::OpenLink(const UnicodeString& target) {
  // Only web addresses: a target of another scheme (a local file, a program) is dropped as
  // the shell's failure would be, silently.
  if (IsWebAddress(target)) ShellOpen(target);
}

void TMainForm::ForumBtnClick(TObject* /*sender*/) { OpenLink(options.forumLink); }
void TMainForm::FbBtnClick(TObject* /*sender*/) { OpenLink(options.fbLink); }
void TMainForm::WebsiteBtnClick(TObject* /*sender*/) { OpenLink(options.websiteLink); }
void TMainForm::AccountBtnClick(TObject* /*sender*/) { OpenLink(options.accountLink); }
void TMainForm::DiscordBtnClick(TObject* /*sender*/) { OpenLink(options.discordLink); }

void TMainForm::FullCheckBtnClick(TObject* /*sender*/) {
  StartBtn->SetEnabled(false);
  FullCheckBtn->SetEnabled(false);
  StartUpdateThread(CheckMode::Full);
}

void TMainForm::StartBtnClick(TObject* /*sender*/) {
  const UnicodeString path = LauncherFolder() + AppSettings.gamePath;
  // The game is run as the program itself (no shell), in the launcher's current directory;
  // a game that arrived without its execute bit gets the owner's bit first. A start that
  // fails is not reported: the launcher closes anyway.
  EnsureOwnerExecutable(path);
  StartDetachedProcess(path, {}, u"");
  if (MainForm != nullptr) MainForm->Close();
}

// ---- The update engine's window -----------------------------------------------------------

void TMainForm::ApplyFields(const Fields& fields) {
  if (fields.filePositionPending) {
    file_progress->SetPosition(static_cast<std::int64_t>(fields.filePosition));
  }
  if (fields.fileMaxPending) file_progress->SetMax(static_cast<std::int64_t>(fields.fileMax));
  if (fields.totalPositionPending) {
    total_progress->SetPosition(static_cast<std::int64_t>(fields.totalPosition));
    // The taskbar sees the new position against the maximum that is still shown.
    if (taskbar != nullptr) {
      taskbar->SetProgressValue(Application->MainFormHandle(),
                                static_cast<std::uint64_t>(total_progress->Position()),
                                static_cast<std::uint64_t>(total_progress->Max()));
    }
  }
  if (fields.totalMaxPending) total_progress->SetMax(static_cast<std::int64_t>(fields.totalMax));
  if (fields.statusTextPending) lblStatus->SetCaption(fields.statusText);
  if (fields.sizeTextPending) downloadStatus->SetCaption(fields.sizeText);
  if (fields.speedTextPending) speedStatus->SetCaption(fields.speedText);
}

void TMainForm::ApplyButtons(bool enabled) {
  StartBtn->SetEnabled(enabled);
  FullCheckBtn->SetEnabled(enabled);
}

void TMainForm::SetStatusTag(int tag) { lblStatus->SetTag(tag); }

void TMainForm::SetTransferLabelsVisible(bool visible) {
  downloadStatus->SetVisible(visible);
  speedStatus->SetVisible(visible);
}

UnicodeString TMainForm::Row(int row) {
  return row >= 0 && row < langRows->Count() ? (*langRows)[row] : UnicodeString();
}

void TMainForm::ShowCheckProgress(std::int64_t index) { total_progress->SetPosition(index); }

std::int64_t TMainForm::TotalMax() const { return total_progress->Max(); }

// ---- Browser ------------------------------------------------------------------------------

void TMainForm::BrowserDocumentComplete(TObject* /*sender*/, const UnicodeString& /*url*/) {
  if (browser == nullptr || browser->ReadyState() != READYSTATE_COMPLETE) return;
  browserReady = true;
  browser->Show();
  // The browser is no control of the form, so it lies over every control once shown; the
  // placeholder panel stays hidden beneath it.
  RepaintRect({0, 0, Width(), Height()});
}

void TMainForm::BrowserBeforeNavigate2(TObject* /*sender*/, const UnicodeString& url,
                                       bool& cancel) {
  if (!browserReady) return;
  cancel = true;
  if (IsWebAddress(url)) ShellOpen(url);
}

void TMainForm::BrowserNewWindow2(TObject* /*sender*/, bool& cancel) {
  if (!browserReady) return;
  cancel = true;
  MessageBox(nullptr, browser->LocationURL(), u"NewWindow2", MB_ICONINFORMATION);
}

// ---- Pixel rules --------------------------------------------------------------------------

void PremultiplySkin(const TPngImage& skin, TBitmap& bitmap) {
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(skin.Width(), skin.Height());
  for (int y = 0; y < skin.Height(); ++y) {
    const std::uint8_t* colour = skin.Scanline(y);
    const std::uint8_t* alpha = skin.AlphaScanline(y);
    std::uint8_t* out = bitmap.ScanLine(y);
    if (alpha == nullptr) {
      for (int x = 0; x < skin.Width(); ++x) {
        out[4 * x + 0] = colour[3 * x + 0];
        out[4 * x + 1] = colour[3 * x + 1];
        out[4 * x + 2] = colour[3 * x + 2];
        out[4 * x + 3] = 255;
      }
      continue;
    }
    for (int x = 0; x < skin.Width(); ++x) {
      const unsigned a = alpha[x];
      out[4 * x + 0] = Premultiplied(colour[3 * x + 0], a);
      out[4 * x + 1] = Premultiplied(colour[3 * x + 1], a);
      out[4 * x + 2] = Premultiplied(colour[3 * x + 2], a);
      out[4 * x + 3] = static_cast<std::uint8_t>(a);
    }
  }
}

std::unique_ptr<TRegion> BuildFormRegion(const TControlParent& parent, const TControl* skip,
                                         const TRect& panelRect) {
  auto region = std::make_unique<TRegion>();
  *region = region->Combine(TRegion(panelRect), TRegionOp::Or);
  for (int i = 0; i < parent.ControlCount(); ++i) {
    const TControl* control = parent.Controls(i);
    if (!control->Visible() || control == skip) continue;
    *region = region->Combine(TRegion(control->BoundsRect()), TRegionOp::Or);
    *region = region->Combine(TRegion(control->HitRect()), TRegionOp::Or);
    const auto* button = dynamic_cast<const TImgBtn*>(control);
    const TPngImage* png = button != nullptr ? button->Picture()->Png() : nullptr;
    if (png == nullptr || png->TransparencyMode() != ptmPartial) continue;
    // Every pixel of one picture is distinct, so toggling them one by one is the same as one
    // exclusive or with the set of all of them, built row by row.
    TRegion clear;
    for (int y = 0; y < png->Height(); ++y) {
      const std::uint8_t* alpha = png->AlphaScanline(y);
      if (alpha == nullptr) break;
      std::vector<TRegion::Span> spans;
      for (int x = 0; x < png->Width(); ++x) {
        if (alpha[x] != 0) continue;
        const int left = control->Left() + x;
        if (!spans.empty() && spans.back().Right == left) {
          spans.back().Right = left + 1;
        } else {
          spans.push_back({left, left + 1});
        }
      }
      if (!spans.empty()) clear.AppendRow(control->Top() + y, std::move(spans));
    }
    *region = region->Combine(clear, TRegionOp::Xor);
  }
  return region;
}

void BuildDragMask(const TControlParent& parent, int width, int height, TBitmap& mask) {
  mask.SetPixelFormat(pf8bit);
  mask.SetSize(width, height);
  TCanvas& canvas = mask.Canvas();
  canvas.Brush.Color = clBlack;
  canvas.FillRect({0, 0, width, height});
  canvas.Brush.Color = clWhite;
  for (int i = 0; i < parent.ControlCount(); ++i) {
    const TControl* control = parent.Controls(i);
    if (!control->Visible() || control->Tag() == 0 ||
        dynamic_cast<const TImgBtn*>(control) != nullptr) {
      continue;
    }
    canvas.FillRect(control->BoundsRect());
  }
}
