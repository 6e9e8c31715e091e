// The application object and SDL's main callbacks.
#include "app/app.h"

#include <glad/gl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>  // ImGuiContext::InputEventsQueue

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "app/data_files.h"
#include "app/shell_logic.h"
#include "browser/browser.h"
#include "browser/loading_view.h"
#include "framework/game.h"
#include "learn/learning_game.h"
#include "machine/sound.h"
#include "mapview/display_update.h"
#include "mapview/pause_menu.h"
#include "mapview/tile_view.h"

// Runs the desktop shell as SDL's four callbacks: init builds the window, OpenGL, ImGui and sound,
// the event callback updates input state, the iterate callback steps and draws one frame, and quit
// takes it all down. With no tile_view the frame shows the browser or a tape being loaded; once
// StartGame has set tile_view and current_game, it steps the game and draws its map. Game work
// runs through GameGuarded, so an error there drops back to the browser, while an error elsewhere
// reaches Guarded and ends the program. OpenGL calls need the window's context current, and
// releasing a view takes that away, so it is made current again after each exit to the browser.
std::shared_ptr<Game> current_game;
SDL_AudioStream* audio_stream = nullptr;
uint64_t audio_queue_limit = 0;

namespace {

constexpr const char* kTitle = "Mosaica v2.0.0";
constexpr uint64_t kCursorHideMs = 2500;  // the cursor hides after this long without activity

// SDL copies the bytes into the stream, so the caller may reuse its buffer as soon as this
// returns.
void QueueAudio(void* context, const void* data, int32_t bytes) {
  SDL_PutAudioStreamData(static_cast<SDL_AudioStream*>(context), data, bytes);
}

// Where no video driver started (no display, an X server that is not there) no box can appear:
// standard error alone carries the error.
void ShowSdlErrorBox(const char* text) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Mosaica", text, nullptr);
}

}  // namespace

// ReportError goes through this pointer, so assigning another function replaces the box without
// touching any caller.
ErrorBoxFunction show_error_box = ShowSdlErrorBox;

namespace {

// An error that ends the program or a game: standard error first (the box may never appear, as
// over a connection without a display), then the box.
void ReportError(const char* text) {
  std::fprintf(stderr, "mosaica: %s\n", text);
  std::fflush(stderr);
  show_error_box(text);
}

// Shift+Enter on a game whose map was learned: a question with "Forget" and "Keep" (Escape).
bool AskSdlForgetLearnedMap(const std::string& title) {
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Forget"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Keep"},
  };
  const std::string text = "Forget the map learned of " + title + " and learn it afresh?";
  const SDL_MessageBoxData box{SDL_MESSAGEBOX_WARNING, nullptr, "Mosaica", text.c_str(), 2, buttons, nullptr};
  // Starts as "Keep", and only button 1 forgets: a box that fails to open or is closed without an
  // answer leaves the learned map alone.
  int chosen = 0;
  return SDL_ShowMessageBox(&box, &chosen) && chosen == 1;
}

// Reads SDL's last error at once, so call it before another SDL call can replace the text.
std::runtime_error SdlError(const std::string& what) { return std::runtime_error(what + SDL_GetError()); }

// Runs one callback body; a thrown error is shown and ends the program.
template <class F>
SDL_AppResult Guarded(F&& body) {
  // A C++ exception must not unwind into SDL's C code, so it is turned into a result code here.
  try {
    return body();
  } catch (const std::exception& e) {
    ReportError(e.what());
    return SDL_APP_FAILURE;
  }
}

}  // namespace

App::App() = default;
App::~App() = default;

// Runs one piece of game work. An exception ends that game but not the program, and the result is
// then false. The work may have removed tile_view and current_game by the time this returns, so
// callers test them again before use.
template <class F>
bool App::GameGuarded(F&& work) {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    EndFailedGame(e.what());
    return false;
  }
}

// The failure is recorded before the game is dropped. A view may or may not exist yet, since
// loading a tape or building the view can fail too; without one there is nothing to release, and
// only the game and the pause flag are reset.
void App::EndFailedGame(const char* error) {
  ReportError(error);
  MarkChosenGameFailed(error);
  if (tile_view) {
    ExitToBrowser();
  } else {
    paused = false;
    current_game.reset();
  }
  SDL_GL_MakeCurrent(window, gl_context);  // releasing the view left no context current
}

bool App::Init() {
  // Tests put in their own answer first.
  if (!ask_forget_learned_map) ask_forget_learned_map = AskSdlForgetLearnedMap;
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) throw SdlError("Failed to initialize SDL: ");
  move_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_MOVE);
  // SDL reads these attributes when it creates the window and the context, so they have to be set
  // before both.
  if (!SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE) ||
      !SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3) || !SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3) ||
      !SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1)) {
    throw SdlError("Failed to set SDL GL attributes: ");
  }
  window =
      SDL_CreateWindow(kTitle, 1920, 1080,
                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_HIGH_PIXEL_DENSITY);
  if (!window) throw SdlError("Failed to create window: ");
  gl_context = SDL_GL_CreateContext(window);
  if (!gl_context) throw SdlError("Failed to create GL context: ");
  SDL_GL_SetSwapInterval(0);  // the shell paces frames itself
  // Loads the function pointers through the context just created, which SDL has made current; no
  // gl function may be called before this succeeds.
  if (!gladLoadGL(reinterpret_cast<GLADloadfunc>(SDL_GL_GetProcAddress))) {
    throw std::runtime_error("Failed to initialize OpenGL function pointers");
  }
  InitImGui();

  // When SDL reports no display mode, refresh_rate keeps the value it had.
  if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window))) {
    refresh_rate = PacingRate(mode->refresh_rate);
  }

  current_game.reset();
  tile_view.reset();
  pressed_keys.clear();
  OpenFirstGamepad();

  // Audio: any failure here only means the program runs without sound.
  if (audio_stream) SDL_DestroyAudioStream(audio_stream);
  audio_stream = nullptr;
  if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_queue_limit = 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 48000};
    audio_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    // SDL opens a device stream paused, so it must be resumed before anything is heard. If that
    // fails, the stream is dropped and the rest of the program sees the same null as when no
    // device opened.
    if (audio_stream && !SDL_ResumeAudioStreamDevice(audio_stream)) {
      SDL_DestroyAudioStream(audio_stream);
      audio_stream = nullptr;
    }
  }
  // The sound code gets the raw stream pointer, or an empty output when there is none; Shutdown
  // clears it again before destroying the stream.
  SetSoundOutput(audio_stream ? SoundOutput{audio_stream, QueueAudio} : SoundOutput{});
  InitSound();
  audio_queue_limit = 10 * static_cast<uint64_t>(MixBuffer().size());

  last_activity_ms = SDL_GetTicks();
  if (!cursor_visible) {
    SDL_ShowCursor();
    cursor_visible = true;
  }
  return true;
}

void App::InitImGui() {
  if (!window || !gl_context) return;
  if (!SDL_GL_MakeCurrent(window, gl_context))
    throw std::runtime_error("Failed to make GL context current for ImGui init");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // ImGui must leave the mouse cursor alone, because HandleEvent picks its shape and
  // HideIdleCursor hides it.
  io.ConfigFlags |=
      ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad | ImGuiConfigFlags_NoMouseCursorChange;
  // A null name keeps ImGui from reading or writing its settings file.
  io.IniFilename = nullptr;
  AddProgramFonts(*io.Fonts);
  ImGui::StyleColorsDark();
  base_style = ImGui::GetStyle();
  // Zero differs from the wanted scale of 1 by more than 0.01, so the call below does its work
  // instead of returning early.
  ui_scale = 0.0f;
  ApplyUiScale();
  ImGui_ImplSDL3_InitForOpenGL(window, gl_context);
  ImGui_ImplOpenGL3_Init("#version 330 core");
}

void App::ApplyUiScale() {
  if (!window || !ImGui::GetCurrentContext() || std::fabs(1.0f - ui_scale) < 0.01f) return;
  ImGuiStyle& style = ImGui::GetStyle();
  // Sizes are scaled from the saved style, not from the current one, so repeated calls do not
  // multiply the factor or its rounding.
  style = base_style;
  style.ScaleAllSizes(1.0f);
  style.FontScaleDpi = 1.0f;
  ui_scale = 1.0f;
}

void App::MarkActivity() {
  last_activity_ms = SDL_GetTicks();
  if (!cursor_visible) {
    SDL_ShowCursor();
    cursor_visible = true;
  }
}

// What losing focus or pausing does to input: nothing stays held, nothing stays captured.
void App::ReleaseInput() {
  pressed_keys.clear();
  SDL_CaptureMouse(false);
  SDL_SetCursor(SDL_GetDefaultCursor());
}

// Returns false only to end the program. ImGui sees each event first and may keep it; then the
// held keys and the gamepad are updated, then the map view gets the event, and last come the
// shell's own keys.
bool App::HandleEvent(const SDL_Event& event) {
  redraw_frames = kRedrawFramesAfterInput;  // whatever it was, the screen may change now
  ImGui_ImplSDL3_ProcessEvent(&event);
  const ImGuiIO& io = ImGui::GetIO();
  // Only presses and the wheel are held back. Releases go on even while ImGui wants the input, so
  // a key pressed before a menu took the keyboard does not stay in pressed_keys.
  if ((io.WantCaptureMouse && (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN || event.type == SDL_EVENT_MOUSE_WHEEL)) ||
      (io.WantCaptureKeyboard && event.type == SDL_EVENT_KEY_DOWN)) {
    return true;
  }

  if (event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat) KeyPressed(pressed_keys, event.key.scancode);
  if (event.type == SDL_EVENT_KEY_UP) KeyReleased(pressed_keys, event.key.scancode);

  // Meaningful only in the gamepad cases below; for other events this field of the union holds
  // unrelated data.
  bool for_open_gamepad = gamepad && event.gdevice.which == gamepad_id;
  switch (event.type) {
    case SDL_EVENT_GAMEPAD_ADDED:
      // The first gamepad opened stays in use; a second is ignored until that one is removed and
      // OpenFirstGamepad looks again.
      if (!gamepad) {
        gamepad = SDL_OpenGamepad(event.gdevice.which);
        gamepad_id = gamepad ? event.gdevice.which : 0;
      }
      PollGamepad();
      break;
    case SDL_EVENT_GAMEPAD_REMOVED:
      if (for_open_gamepad) {
        CloseGamepad();
        OpenFirstGamepad();
      }
      break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
    case SDL_EVENT_GAMEPAD_REMAPPED:
      if (for_open_gamepad) PollGamepad();
      break;
    default:
      break;
  }

  if (current_game) current_game->pressed_keys = pressed_keys;
  if (tile_view) {
    // The map view takes the event; the cursor shows whether the map is being dragged.
    const bool was_dragging = tile_view->dragging;
    GameGuarded([&] { tile_view->OnEvent(event); });
    // OnEvent may have failed and ended the game, so tile_view is tested again before it is read.
    if (tile_view && tile_view->dragging != was_dragging) {
      SDL_SetCursor(tile_view->dragging && move_cursor ? move_cursor : SDL_GetDefaultCursor());
    }
  }

  switch (event.type) {
    case SDL_EVENT_QUIT:
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
      return false;
    case SDL_EVENT_DROP_FILE:
      // Only queued here. Iterate handles the drop with the GL context current, taking the last
      // path and discarding the others.
      if (event.drop.data) dropped_files.emplace_back(event.drop.data);
      MarkActivity();
      return true;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
    case SDL_EVENT_MOUSE_MOTION:
      MarkActivity();
      return true;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
      // The release of Tab would go to another window, which would leave fast forward on.
      fast_forward = false;
      ReleaseInput();
      MarkActivity();
      return true;
    case SDL_EVENT_KEY_DOWN:
      if (event.key.key == SDLK_F12 && !event.key.repeat && tile_view) {
        SaveMapPicture();
        return true;
      }
      // Escape only opens the pause menu; when already paused it falls through and changes nothing
      // here.
      if (event.key.key == SDLK_ESCAPE && !event.key.repeat && tile_view && !paused) {
        paused = true;
        fast_forward = false;
        ReleaseInput();
        MarkActivity();
        return true;
      }
      [[fallthrough]];
    case SDL_EVENT_KEY_UP:
      // Fast forward lasts as long as Tab is held. Pausing has already cleared it, and Tab cannot
      // set it again until play resumes.
      if (event.key.key == SDLK_TAB && !paused) fast_forward = event.type == SDL_EVENT_KEY_DOWN;
      return true;
    default:
      return true;
  }
}

void App::OpenFirstGamepad() {
  if (gamepad) return;
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  if (ids && count > 0) {
    gamepad = SDL_OpenGamepad(ids[0]);
    gamepad_id = gamepad ? ids[0] : 0;
  }
  // SDL allocates the list of ids and the caller must free it; freeing null is harmless when the
  // call failed.
  SDL_free(ids);
  PollGamepad();
}

void App::CloseGamepad() {
  if (gamepad) SDL_CloseGamepad(gamepad);
  gamepad = nullptr;
  gamepad_id = 0;
  joystick_bits = 0;
  if (current_game) current_game->joystick_bits = 0;
}

// Builds the whole byte anew from the gamepad's present state instead of applying single events,
// so a missed release cannot leave a direction held. With no connected gamepad the byte is 0.
void App::PollGamepad() {
  uint8_t bits = 0;
  if (gamepad && SDL_GamepadConnected(gamepad)) {
    GamepadReading g;
    g.left_x = SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTX);
    g.left_y = SDL_GetGamepadAxis(gamepad, SDL_GAMEPAD_AXIS_LEFTY);
    g.dpad_left = SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    g.dpad_right = SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    g.dpad_up = SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_DPAD_UP);
    g.dpad_down = SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    g.south = SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_SOUTH);
    g.east = SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_EAST);
    g.west = SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_WEST);
    g.north = SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_NORTH);
    bits = GamepadByte(g);
  }
  joystick_bits = bits;
  if (current_game) current_game->joystick_bits = bits;
}

// Draws at most one frame and returns false once quitting was asked for. While minimized, the game
// does not step either.
bool App::Iterate() {
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) {
    SDL_Delay(100);
    return true;
  }
  const FrameChoice choice = ChooseFrame(IdleState(), max_idle_wait_ms);
  if (!choice.draw) {
    SDL_WaitEventTimeout(nullptr, choice.wait_ms);  // leaves the event for SDL to hand over
    HideIdleCursor();
    return true;
  }
  // Counts down the frames owed after input; each event sets it back to kRedrawFramesAfterInput.
  if (redraw_frames > 0) --redraw_frames;
  if (!SDL_GL_MakeCurrent(window, gl_context)) throw std::runtime_error("Failed to make GL context current in iterate");
  ApplyUiScale();
  if (!dropped_files.empty()) {
    // A game claimed the file: during play it replaces the game, as leaving it and dropping the
    // file would. A file nothing claims leaves the game running; the browser says why next time.
    const bool claimed = DropSnapshot(std::filesystem::path(dropped_files.back()));
    dropped_files.clear();
    if (claimed && tile_view) {
      ExitToBrowser();
      SDL_GL_MakeCurrent(window, gl_context);
    }
  }
  if (current_game && !paused) GameGuarded([&] { StepGame(); });

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();

  int width = 0, height = 0;
  // Measured in pixels, not window units: on a high-density display the two differ, and glViewport
  // needs pixels.
  SDL_GetWindowSizeInPixels(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  if (!tile_view) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::GetBackgroundDrawList()->AddRectFilled(
        viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y), 0xFF000000);
    if (loading) {
      StepLoading();
    } else if (std::optional<BrowserChoice> choice = ShowBrowser(ui_scale)) {
      if (choice->quit) {
        quit_requested = true;
      } else {
        TakeChoice(*choice);
      }
    }
  }
  // Tested afresh, not as an else: a game started by the browser or the loader just above is drawn
  // in this same frame.
  if (tile_view) {
    GameGuarded([&] { DrawMap(); });
    // Leaving to the browser releases the view's GL objects, which leaves no context current.
    if (!tile_view) SDL_GL_MakeCurrent(window, gl_context);
  }

  ShowMapPictureNotice();
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  if (capture_next_frame) {
    capture_next_frame = false;
    captured.width = width;
    captured.height = height;
    // Four bytes per pixel, so 1920 x 1080 needs 8,294,400. The cast comes first so that the
    // product is computed in size_t.
    captured.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Read before the swap, after which the back buffer's content is undefined. OpenGL returns the
    // bottom row first.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, captured.rgba.data());
  }
  SDL_GL_SwapWindow(window);
  ++frames_drawn;

  // Fast forward skips the wait altogether, and next_frame_ns stays as it was until normal pacing
  // resumes.
  if (!fast_forward) {
    PaceDecision pace = PaceFrame(SDL_GetTicksNS(), next_frame_ns, refresh_rate);
    if (pace.sleep_ns) SDL_DelayPrecise(pace.sleep_ns);
    next_frame_ns = pace.next_frame_ns;
  }
  HideIdleCursor();
  return !quit_requested;
}

// What decides whether this frame is drawn or the loop waits for events.
IdleInputs App::IdleState() const {
  IdleInputs in;
  in.game_stepping = current_game && !paused;
  in.redraw_owed = redraw_frames > 0 || !dropped_files.empty();
  if (tile_view) {
    // A camera value still short of its target needs more frames, even when the game is paused.
    for (const SmoothValue* v : {&tile_view->x_value, &tile_view->y_value, &tile_view->zoom_value}) {
      in.camera_moving = in.camera_moving || v->current != v->target;
    }
  }
  if (const ImGuiContext* context = ImGui::GetCurrentContext()) {
    in.ui_input_queued = !context->InputEventsQueue.empty();
    // The dimming behind the pause menu fades in over a few frames (and out again).
    in.ui_animating = (context->DimBgRatio > 0.0f && context->DimBgRatio < 1.0f) || context->NavWindowingTarget;
    const ImGuiIO& io = ImGui::GetIO();
    for (bool down : io.MouseDown) in.input_held = in.input_held || down;
    for (int key = ImGuiKey_NamedKey_BEGIN; key < ImGuiKey_NamedKey_END && !in.input_held; ++key) {
      in.input_held = ImGui::IsKeyDown(static_cast<ImGuiKey>(key));
    }
  }
  in.input_held = in.input_held || !pressed_keys.empty();
  in.capture_asked = capture_next_frame;
  if (cursor_visible) {
    const uint64_t since = SDL_GetTicks() - last_activity_ms;
    // Time left until the cursor should hide: 1000 ms after the last activity this gives 1500.
    // Once 2500 have passed it is 0, so the loop wakes at once and HideIdleCursor does its work.
    in.next_wake_ms = since >= kCursorHideMs ? 0 : static_cast<int64_t>(kCursorHideMs - since);
  }
  // A map picture being made needs frames (its copy is taken between two, its end is noticed in
  // one); its notice goes away at a set time.
  in.redraw_owed = in.redraw_owed || map_export.Busy();
  if (const int64_t notice_ms = map_export.NoticeLeftMs(SDL_GetTicks()); notice_ms > 0) {
    // A negative value means no wake-up is set yet; otherwise the earlier of the two wins.
    in.next_wake_ms = in.next_wake_ms < 0 ? notice_ms : std::min(in.next_wake_ms, notice_ms);
  }
  return in;
}

// The mouse cursor hides after a while without activity.
void App::HideIdleCursor() {
  if (SDL_GetTicks() - last_activity_ms >= kCursorHideMs && cursor_visible) {
    SDL_HideCursor();
    cursor_visible = false;
  }
}

// One emulated frame of the running game, its sound, and the screens into the view's textures.
void App::StepGame() {
  if (audio_stream) {
    // With too much sound still queued, the game skips this step and the loop merely draws again,
    // so emulation cannot run far ahead of what is heard.
    int queued = SDL_GetAudioStreamQueued(audio_stream);
    if (AudioBacklogged(queued, audio_queue_limit, static_cast<uint64_t>(MixBufferBytes()))) return;
  }
  Game& game = *current_game;
  game.pressed_keys = pressed_keys;
  game.joystick_bits = joystick_bits;
  game.RunFrame();
  // A fiftieth of a second in clock cycles: a 3,500,000 Hz clock gives 70,000.
  PumpSound(game.ClockHz() / 50, !fast_forward, game.HasAY());

  UpdateDisplay(game, *tile_view);

  ++title_frames;
  uint64_t now = SDL_GetTicks();
  // Frames are counted over at least a second, so 50 steps in 1000 ms show as "50 fps". A game
  // with an empty status leaves the title alone, but the count still restarts.
  if (now - last_title_ms >= 1000) {
    std::string status = game.GetStatus();
    if (!status.empty()) {
      std::string title = "Mosaica: " + std::to_string(title_frames) + " fps, " + status;
      SDL_SetWindowTitle(window, title.c_str());
    }
    last_title_ms = now;
    title_frames = 0;
  }
}

// A choice without a tape starts its game at once. With a tape, only the loading view is made
// here, and StepLoading starts the game in a later frame.
void App::TakeChoice(BrowserChoice& choice) {
  if (choice.tape.empty()) {
    GameGuarded([&] { StartGame(std::move(choice.game), choice.shift_held); });
    return;
  }
  GameGuarded([&] { loading = StartLoadingView(choice.tape, choice.tape_needs_128k, choice.shift_held); });
}

void App::StepLoading() {
  // The loading view is drawn every frame and runs the loader for most of it, unpaced.
  redraw_frames = kRedrawFramesAfterInput;
  // Three quarters of a frame, leaving the rest for drawing: at 60 Hz that is 12.5 ms. The floor
  // of 1 guards the division.
  const double slice_ms = 1000.0 / std::max(refresh_rate, 1.0f) * 0.75;
  LoadingStep step = LoadingStep::kLoading;
  const bool ok = GameGuarded([&] { step = ShowLoadingView(*loading, ui_scale, slice_ms); });
  if (!ok || step != LoadingStep::kLoading) {
    // Copied out because the loading view is destroyed before StartGame needs it.
    const bool shift_held = loading->shift_held;
    ReleaseLoadingView(*loading);
    loading.reset();
    // A failed or abandoned load ends here with loading empty, so the next frame shows the
    // browser.
    if (ok && step == LoadingStep::kDone) {
      GameGuarded([&] { StartGame(GameOfLoadedTape(), shift_held); });
    }
  }
}

// View and game are tied to each other before AttachView and Start run. An exception at any step
// reaches the caller's GameGuarded, which undoes a half-started game through ExitToBrowser.
void App::StartGame(std::shared_ptr<Game> game, bool reset_layout) {
  tile_view = std::make_shared<TileView>(window, gl_context, std::max(1.0f, SDL_GetWindowDisplayScale(window)));
  ResetSound();
  pressed_keys.clear();
  paused = false;
  current_game = std::move(game);
  if (!tile_view) throw std::invalid_argument("TileView must be non-null");
  current_game->view = tile_view;
  // A raw pointer that does not keep the game alive, so ExitToBrowser clears it before letting the
  // game go.
  tile_view->game = current_game.get();
  current_game->AttachView();
  current_game->Start(reset_layout);
  SetSoundClock(current_game->ClockHz());
  tile_view->CreateProgram();
  tile_view->Resize();
  tile_view->CenterOnRoom(current_game->TileForRoom(current_game->active_room).map_room.Bounds(), true);
}

void App::DrawMap() {
  tile_view->ApplyCamera();
  tile_view->Draw();
  if (!paused) return;
  switch (ShowPauseMenu(ui_scale, current_game)) {
    case kPauseResume:
      // Cheats are applied while the game is still paused, so the next StepGame already runs with
      // them.
      ApplyCheatsOnResume();
      paused = false;
      break;
    case kPauseExit:
      ExitToBrowser();
      break;
    case kPauseQuit:
      quit_requested = true;  // the frame ends as drawn; SDL then calls the quit callback
      break;
    case kPauseSaveMapPicture:
      SaveMapPicture();  // the menu stays open
      break;
    default:
      break;
  }
}

// The focused room carries the user's choice: enabled cheats poked, disabled ones restored.
void App::ApplyCheatsOnResume() {
  Game& game = *current_game;
  Tile& tile = game.TileForRoom(game.active_room);
  // Held for the whole call, so no other holder of this lock can work on the tile while the cheats
  // change it.
  std::lock_guard<std::recursive_mutex> guard(*tile.lock);
  game.ApplyCheats(tile, CheatsInForce::kEnabled);
}

void App::SaveMapPicture() {
  const std::vector<std::filesystem::path> folders = DataFolders();
  if (folders.empty()) return;
  // The picture goes to the first data folder. The work goes on after this returns: Poll follows
  // it each frame, and Shutdown waits for it.
  map_export.Start(tile_view, folders.front(), SDL_GetTicks());
}

void App::ShowMapPictureNotice() {
  const uint64_t now = SDL_GetTicks();
  map_export.Poll(now);
  ShowNotice(map_export.Notice(now), ui_scale);
}

// Needs a tile_view. Its resources are released while the game still exists, and then both are
// dropped. The caller must make the GL context current again before drawing.
void App::ExitToBrowser() {
  redraw_frames = kRedrawFramesAfterInput;  // the browser appears
  paused = false;
  tile_view->Release();
  tile_view->game = nullptr;
  current_game.reset();
  tile_view.reset();
  ReleaseInput();
  SDL_SetWindowTitle(window, kTitle);
}

void App::Shutdown() {
  // The window goes at once; closing the audio device alone then takes SDL tens of milliseconds.
  if (window) SDL_HideWindow(window);
  map_export.Wait();  // a picture whose copy was taken is finished, not cut off
  // The order matters: the loading view and both ImGui backends are released with the GL context
  // current and the ImGui context alive, and only then is the ImGui context destroyed.
  if (ImGui::GetCurrentContext()) {
    if (window && gl_context) SDL_GL_MakeCurrent(window, gl_context);
    if (loading) ReleaseLoadingView(*loading);
    loading.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    ui_scale = 1.0f;
  }
  ReleaseBrowserTextures();
  if (tile_view) tile_view->Release();
  current_game.reset();
  tile_view.reset();
  pressed_keys.clear();
  CloseGamepad();
  // The sound code holds the raw stream pointer, so it is taken away before the stream is
  // destroyed.
  SetSoundOutput({});
  if (audio_stream) SDL_DestroyAudioStream(audio_stream);
  audio_stream = nullptr;
  if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_queue_limit = 0;
  if (gl_context) {
    // The context is detached from the window before it is destroyed, and the window goes last.
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DestroyContext(gl_context);
    gl_context = nullptr;
  }
  if (window) {
    SDL_DestroyWindow(window);
    window = nullptr;
  }
}

SDL_AppResult AppInitCallback(void** appstate) {
  return Guarded([&] {
    // Owned here until Init succeeds. If it throws, the object is freed and appstate stays unset,
    // so AppQuitCallback finds nothing to shut down.
    auto app = std::make_unique<App>();
    app->Init();
    *appstate = app.release();
    return SDL_APP_CONTINUE;
  });
}

SDL_AppResult AppEventCallback(void* appstate, SDL_Event* event) {
  // A false result is a normal end of the program, not a failure; only an exception gives
  // SDL_APP_FAILURE.
  return Guarded([&] { return static_cast<App*>(appstate)->HandleEvent(*event) ? SDL_APP_CONTINUE : SDL_APP_SUCCESS; });
}

SDL_AppResult AppIterateCallback(void* appstate) {
  return Guarded([&] { return static_cast<App*>(appstate)->Iterate() ? SDL_APP_CONTINUE : SDL_APP_SUCCESS; });
}

void AppQuitCallback(void* appstate) {
  // SDL also calls this after a failed init, hence the test for null. The result of Guarded is not
  // used, since the program is ending anyway.
  Guarded([&] {
    if (App* app = static_cast<App*>(appstate)) {
      app->Shutdown();
      // The cursor belongs to SDL's video subsystem, so it is destroyed before SDL_Quit.
      if (app->move_cursor) SDL_DestroyCursor(app->move_cursor);
      app->move_cursor = nullptr;
      SDL_Quit();
      delete app;
    }
    return SDL_APP_SUCCESS;
  });
}
