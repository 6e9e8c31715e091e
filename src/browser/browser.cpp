// The browser screen.
#include "browser/browser.h"

#include <imgui.h>

std::optional<BrowserChoice> ShowBrowser(float /*ui_scale*/) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::Begin("Select", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
  ImGui::TextUnformatted("No games yet.");
  ImGui::End();
  return std::nullopt;
}

void ReleaseBrowserTextures() {}
