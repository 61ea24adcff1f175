#pragma once
// The launcher's window: two instances of TMainForm lying exactly on top of each other.
//
// `MainForm`, created first, is the shadow window: the application's main form with the
// taskbar entry, a layered window showing the whole skin premultiplied by its alpha, without
// controls, dragged by any pixel that shows. `MainFormFG`, created second, is the interactive
// window owned by it: every control, a window region cut down to the visible controls (minus
// the fully transparent pixels of button pictures), white as its transparent colour, and the
// update thread, which reaches the controls through the form's side of IUpdateWindow. Each
// window's WM_MOVE moves the other, so they travel together.
//
// The pictures the form stores (bars, close, minimize, links, flags) are RCDATA resources
// named "<control>.<property>" (resources/form.txt), read by the constructor; a picture that
// is not there leaves the control without it. Start and Full check take theirs from the
// image pack, by language (LoadLanguage).
//
// Lifetime: both forms live until the application ends. The members are declared in the
// order that makes their destruction (reverse order) the required release order: browser,
// update thread (which reads the rows and updates the controls and the taskbar), drag mask,
// image pack, language rows, taskbar list; then the base form destroys the controls. The news
// thread, declared last, goes first: it hands its items to the news panel.
//
// Keyboard: Escape and the window manager's close request (WM_CLOSE) of either window end
// the launcher as the Close button does; Return starts the game while Start is enabled.

#include <atomic>
#include <memory>

#include "Units/DownloadSettings.h"
#include "Units/DownloaderThread.h"
#include "Units/Fields.h"
#include "Units/LauncherOptions.h"
#include "Units/NewsThread.h"
#include "Units/Pngpack.h"
#include "Units/UpdateWindow.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "controls/NewsPanel.h"
#include "platform/Taskbar.h"
#include "vcl/TBitmap.h"
#include "vcl/TForm.h"
#include "vcl/TImage.h"
#include "vcl/TLabel.h"
#include "vcl/TPanel.h"
#include "vcl/TPngImage.h"
#include "vcl/TRegion.h"
#include "vcl/TStringList.h"
#include "vcl/TWebBrowser.h"

// Which files an update run hashes: a quick check judges non-critical files by their stamp.
enum class CheckMode { Quick, Full };

class TMainForm : public TForm, public IUpdateWindow {
 public:
  explicit TMainForm(TComponent* owner);
  ~TMainForm() override;

  void Dispatch(TMessage& message) override;

  // The creation handler of both instances; branches on `this == MainForm`.
  void FormCreate(TObject* sender);

  // Language (main thread). The font step registers the font of every language block;
  // LoadFontResource ends the process with code 1 when a font resource is missing or unusable.
  void RegisterLanguageFonts();
  static void LoadFontResource(const UnicodeString& name);
  // Loads the rows of `langBase` and applies them; `suffix` follows the status row when the
  // status Tag is negative.
  void LoadLanguage(const UnicodeString& suffix);
  void engBtnClick(TObject* sender);
  void secondlangBtnClick(TObject* sender);

  // Window commands.
  void CloseBtnClick(TObject* sender);
  void MinBtnClick(TObject* sender);
  void ForumBtnClick(TObject* sender);
  void FbBtnClick(TObject* sender);
  void WebsiteBtnClick(TObject* sender);
  void AccountBtnClick(TObject* sender);
  void DiscordBtnClick(TObject* sender);
  void FullCheckBtnClick(TObject* sender);
  void StartBtnClick(TObject* sender);
  // Both windows' keys, acting on the interactive window's buttons.
  void FormKeyDown(TObject* sender, unsigned& key, TShiftState shift);

  // The feed's items into the hero panel, which shows from then on (the region grows by it).
  void ShowNews(std::vector<FeedItem> items);

  // The hidden browser over Panel1's rectangle, with the three handlers below attached (a
  // previous one is freed); `browserReady` starts false.
  void CreateBrowser();
  // The browser's events.
  void BrowserDocumentComplete(TObject* sender, const UnicodeString& url);
  void BrowserBeforeNavigate2(TObject* sender, const UnicodeString& url, bool& cancel);
  void BrowserNewWindow2(TObject* sender, bool& cancel);

  // The update engine's window (IUpdateWindow), main thread only but for TotalMax: the bars,
  // the status, size and speed labels, Start and Full check, the language rows.
  void ApplyFields(const Fields& fields) override;
  void ApplyButtons(bool enabled) override;
  void SetStatusTag(int tag) override;
  void SetTransferLabelsVisible(bool visible) override;
  UnicodeString Row(int row) override;
  std::uint64_t RowsGeneration() const override { return FRowsGeneration.load(); }
  void ShowCheckProgress(std::int64_t index) override;
  std::int64_t TotalMax() const override;

  // Controls, in the form's order (owned by the form as components; null in the shadow window
  // after its creation handler destroyed them).
  TImage* background = nullptr;
  TALProgressBar* file_progress = nullptr;
  TImgBtn* CloseBtn = nullptr;
  TALProgressBar* total_progress = nullptr;
  TImgBtn* MinBtn = nullptr;
  TImgBtn* ForumBtn = nullptr;
  TImgBtn* FbBtn = nullptr;
  TLabel* downloadStatus = nullptr;
  TImgBtn* StartBtn = nullptr;
  TImgBtn* FullCheckBtn = nullptr;
  TLabel* lblStatus = nullptr;
  TImgBtn* engBtn = nullptr;
  TImgBtn* secondlangBtn = nullptr;
  TLabel* speedStatus = nullptr;
  TLabel* fileProgress = nullptr;
  TLabel* totalProgress = nullptr;
  TImgBtn* WebsiteBtn = nullptr;
  TImgBtn* AccountBtn = nullptr;
  TImgBtn* DiscordBtn = nullptr;
  TPanel* Panel1 = nullptr;
  // Hidden until the operator's feed has delivered items.
  TNewsPanel* newsPanel = nullptr;

  // Members beyond the controls, in declared order (see the file comment for why).
  // The system's taskbar list, when it has one; `taskbar` is the slot the update threads read.
  std::unique_ptr<ITaskbarList3> taskbarList;
  ITaskbarList3* taskbar = nullptr;  // borrowed from taskbarList (or a test's double)
  std::unique_ptr<TStringList> langRows;
  int langBase = 0;
  TPngPack pack;
  std::unique_ptr<TBitmap> dragMask;
  std::unique_ptr<TDownloaderThread> thread;
  std::unique_ptr<TWebBrowser> browser;
  bool browserReady = false;

  // The link targets and TLS switches, read once by the interactive window's creation.
  LauncherOptions options;

  // Fetches the operator's feed when the options name one; released first (see above).
  std::unique_ptr<TNewsThread> newsThread;

 private:
  std::atomic<std::uint64_t> FRowsGeneration{0};  // counts the refills of langRows

  void CreateControls();
  void CreateShadowWindow();
  void CreateInteractiveWindow();
  void WMNCHitTest(TMessage& message);
  void WMMove(TMessage& message);
  DownloadSettings MakeDownloadSettings(CheckMode mode);
  void StartUpdateThread(CheckMode mode);
  void StartNewsThread();
  // The icon buttons' and flags' tooltips from the current language's rows.
  void ApplyHints();
  void OpenLink(const UnicodeString& target);
  // A flag button's click: its Tag is the language base to show.
  void SwitchLanguage(const TImgBtn& flag);
};

extern TMainForm* MainForm;
extern TMainForm* MainFormFG;
// Whether the interactive window's last hit test fell on a drag area.
extern bool lastHitWasDrag;

// The pixel rules of the two windows, kept apart from the forms so they can be checked on
// small pictures.

// The skin as the shadow window's layered picture: 32 bits, each colour multiplied by the
// pixel's alpha with MulDiv(c, a, 255), the fourth byte the alpha. A picture without an alpha
// plane is taken as opaque.
void PremultiplySkin(const TPngImage& skin, TBitmap& bitmap);

// The interactive window's region: `panelRect`, then for each visible control of `parent`
// in order other than `skip`, its rectangle and its hit rectangle (union) and, for an image
// button whose shown picture is a PNG with partial transparency, each pixel of alpha 0 toggled
// (exclusive or) at the control's position.
std::unique_ptr<TRegion> BuildFormRegion(const TControlParent& parent, const TControl* skip,
                                         const TRect& panelRect);

// The drag mask: 8 bits of `width` x `height`, black, with white rectangles for every
// visible control whose Tag is not 0 and that is not an image button.
void BuildDragMask(const TControlParent& parent, int width, int height, TBitmap& mask);
