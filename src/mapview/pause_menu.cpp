// The pause menu: one modal Dear ImGui window, no state of its own (Dear ImGui remembers that the
// popup is open).
#include "mapview/pause_menu.h"

#include <imgui.h>

#include "framework/game.h"
#include "framework/room_format.h"
#include "mapview/tile_view.h"

const std::vector<PauseMenuItem>& PauseMenuItems() {
  static const std::vector<PauseMenuItem> items{
      {"Resume", kPauseResume, true},
      {"Exit", kPauseExit, true},
      {"Quit", kPauseQuit, true},
      {"Save map picture", kPauseSaveMapPicture, false},
  };
  return items;
}

// Keep in step with App::HandleEvent, which handles these three.
std::vector<KeyLegend> PauseMenuKeys(const std::shared_ptr<Game>& game) {
  std::vector<KeyLegend> keys = game ? game->GetKeys() : std::vector<KeyLegend>{};
  keys.push_back({"Escape", "pause, resume"});
  keys.push_back({"Tab (held)", "fast-forward, without sound"});
  keys.push_back({"F12", "save the whole map as a picture"});
  const std::vector<KeyLegend>& view = ViewKeyLegend();
  keys.insert(keys.end(), view.begin(), view.end());
  return keys;
}

int ShowPauseMenu(float ui_scale, const std::shared_ptr<Game>& game) {
  const float s = ui_scale;
  int result = kPauseNothing;
  if (!ImGui::IsPopupOpen("Paused")) ImGui::OpenPopup("Paused");

  ImGui::SetNextWindowSize(ImVec2(360.0f * s, 0.0f), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0.0f, 0.0f, 0.0f, 0.7f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f * s, 14.0f * s));
  // Font 1 is the 20-pixel UI font; without it the default font serves.
  ImFontAtlas* fonts = ImGui::GetIO().Fonts;
  ImFont* font = fonts->Fonts.Size > 1 ? fonts->Fonts[1] : ImGui::GetFont();
  ImGui::PushFont(font, font->LegacySize);

  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginPopupModal("Paused", nullptr, flags)) {
    const bool appearing = ImGui::IsWindowAppearing();

    if (game) {
      std::vector<Cheat>& cheats = game->GetCheats();
      if (!cheats.empty()) {
        ImGui::SeparatorText("Cheats");
        for (size_t i = 0; i < cheats.size(); ++i) {
          ImGui::PushID(static_cast<int>(i));
          ImGui::Checkbox(cheats[i].name.c_str(), &cheats[i].enabled);
          ImGui::PopID();
        }
        ImGui::Dummy(ImVec2(0.0f, 8.0f * s));
      }
    }

    const float button_width = 140.0f * s;
    const std::vector<PauseMenuItem>& items = PauseMenuItems();
    for (size_t i = 0; i < items.size(); ++i) {
      const PauseMenuItem& item = items[i];
      if (i > 0 && i < 3) ImGui::SameLine();
      const float width = i < 3 ? button_width : 3.0f * button_width + 2.0f * ImGui::GetStyle().ItemSpacing.x;
      if (ImGui::Button(item.label, ImVec2(width, 0.0f))) {
        if (item.closes_menu) ImGui::CloseCurrentPopup();
        result = item.result;
      }
      if (i == 0 && appearing) ImGui::SetItemDefaultFocus();
    }
    // A learned map's focused room, forgotten while the menu stays open: learned afresh when play
    // comes back to it. Only a game whose map is learned has the button.
    if (const std::optional<int32_t> room = game ? game->ForgettableRoom() : std::nullopt) {
      const std::string label = "Forget learned room " + RoomHex(*room);
      if (ImGui::Button(label.c_str(), ImVec2(3.0f * button_width + 2.0f * ImGui::GetStyle().ItemSpacing.x, 0.0f))) {
        game->ForgetRoom(*room);
      }
    }

    // The legend, in the small font: text only, so keyboard navigation never stops in it.
    ImGui::Dummy(ImVec2(0.0f, 8.0f * s));
    ImGui::SeparatorText("Keys");
    ImFont* small = fonts->Fonts[0];
    ImGui::PushFont(small, small->LegacySize);
    if (ImGui::BeginTable("##keys", 2, ImGuiTableFlags_SizingFixedFit)) {
      for (const KeyLegend& key : PauseMenuKeys(game)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(key.keys.c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(key.action.c_str());
      }
      ImGui::EndTable();
    }
    ImGui::PopFont();

    // The Escape that paused the game arrives in the frame the menu appears; only a later one
    // resumes.
    if (!appearing && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
      ImGui::CloseCurrentPopup();
      result = kPauseResume;
    }
    ImGui::EndPopup();
  }

  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  return result;
}
