// The application object: window, GL context, Dear ImGui, gamepad, audio stream and the running
// game, driven one frame at a time by SDL's main callbacks.
#pragma once

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/map_export.h"
#include "app/shell_logic.h"

class Game;
class TileView;
struct LoadingView;

// Process-wide state shared with the pause menu and the sound pump.
extern std::shared_ptr<Game> current_game;
extern SDL_AudioStream* audio_stream;
extern uint64_t audio_queue_limit;

// Shows a fatal error, after the same text went to standard error ("mosaica: <text>"). The default
// is a modal message box captioned "Mosaica" with an error icon, skipped where no video driver
// started; tests replace it, since a real message box waits for a click.
using ErrorBoxFunction = void (*)(const char* text);
extern ErrorBoxFunction show_error_box;

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  bool Init();
  void InitImGui();
  void ApplyUiScale();
  bool HandleEvent(const SDL_Event& event);
  // One frame; false once the user has chosen to quit (the frame is still drawn).
  bool Iterate();
  void Shutdown();
  void OpenFirstGamepad();
  void CloseGamepad();
  void PollGamepad();
  // Starts a game chosen in the browser: a new view, sound reset, Start, the view centred.
  void StartGame(std::shared_ptr<Game> game, bool reset_layout);

  SDL_Window* window = nullptr;
  SDL_GLContext gl_context = nullptr;
  std::shared_ptr<TileView> tile_view;
  SDL_Cursor* move_cursor = nullptr;
  SDL_Gamepad* gamepad = nullptr;
  uint32_t gamepad_id = 0;
  uint8_t joystick_bits = 0;
  std::vector<int32_t> pressed_keys;
  std::vector<std::string> dropped_files;  // dropped on the window, for the next frame
  bool paused = false;
  bool quit_requested = false;  // "Quit" in the pause menu, or the browser's quit confirmed
  bool fast_forward = false;
  bool cursor_visible = false;
  uint64_t last_activity_ms = 0;
  uint64_t last_title_ms = 0;
  int32_t title_frames = 0;
  float refresh_rate = 60.0f;
  uint64_t next_frame_ns = 0;
  float ui_scale = 1.0f;
  ImGuiStyle base_style;

  // Idle waiting (ChooseFrame): frames still to draw after the last input or change of screen,
  // the longest sleep while nothing needs drawing (-1: until an event; tests shorten it), and the
  // frames drawn so far.
  static constexpr int32_t kRedrawFramesAfterInput = 4;
  int32_t redraw_frames = kRedrawFramesAfterInput;
  int32_t max_idle_wait_ms = 500;
  uint64_t frames_drawn = 0;

  // When set, the next drawn frame is read back into `captured` (RGBA, bottom row first) before
  // the buffers swap; used by tests to take screenshots of the real window.
  bool capture_next_frame = false;
  struct Capture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
  } captured;

  // The map picture being written, and its notice.
  MapExport map_export;

  // The tape being loaded, while the loading view shows (instead of the browser).
  std::unique_ptr<LoadingView> loading;

 private:
  IdleInputs IdleState() const;
  void HideIdleCursor();
  // Runs work of the running game: its Load and Start, a frame, a map change, its map on screen,
  // the pause menu. An error the game raises ends only the game: the error box shows it, the
  // browser comes back and keeps the game's entry greyed out with that error for the rest of the
  // run. Returns false when the game failed. (Only start-up failures end the program.)
  template <class F>
  bool GameGuarded(F&& work);
  void EndFailedGame(const char* error);
  void MarkActivity();
  void ReleaseInput();
  void StepGame();
  void DrawMap();
  void ExitToBrowser();
  void ApplyCheatsOnResume();
  // A choice of the browser: a game started, or a tape's loading begun.
  void TakeChoice(struct BrowserChoice& choice);
  // One frame of the loading view; its game starts once the tape's state is kept.
  void StepLoading();
  // F12 and the pause menu's "Save map picture": the running game's whole map into the per-user
  // folder's "maps".
  void SaveMapPicture();
  void ShowMapPictureNotice();
};

// The bodies of SDL's four main callbacks; each shows a thrown error on standard error and in the
// error box.
SDL_AppResult AppInitCallback(void** appstate);
SDL_AppResult AppEventCallback(void* appstate, SDL_Event* event);
SDL_AppResult AppIterateCallback(void* appstate);
void AppQuitCallback(void* appstate);
