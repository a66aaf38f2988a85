#include "registry.h"

namespace art {

std::vector<Job>& registry() {
  static std::vector<Job> jobs;
  return jobs;
}

Register::Register(Job job) { registry().push_back(std::move(job)); }

Register::Register(SheetSpec sheet) {
  Job j;
  j.name = sheet.scene + "/" + (sheet.id == 0 && !sheet.contact.empty() ? sheet.contact : std::to_string(sheet.id));
  j.scene = sheet.scene;
  j.write = [sheet](const std::filesystem::path& root) { return write_sheet(sheet, root); };
  j.verify = [sheet](const std::filesystem::path& root) { return verify_sheet(sheet, root); };
  j.outputs = {sheet.res_path()};
  registry().push_back(std::move(j));
}

Register::Register(std::string scene, IconSpec icon) {
  Job j;
  j.name = scene + "/icon";
  j.scene = scene;
  j.write = [icon](const std::filesystem::path& root) { return write_icon(icon, root); };
  j.verify = [icon](const std::filesystem::path& root) -> std::string {
    const auto bytes = read_file(root / icon.res_path());
    std::string err = verify_icon(bytes, icon.with_256);
    if (err.empty() && bytes != encode_icon(icon)) err = "out of date (run art_tool)";
    if (err.empty()) err = verify_icon_theme(icon, root);
    return err;
  };
  j.outputs = {icon.res_path()};
  registry().push_back(std::move(j));
}

Register::Register(std::string scene, std::string name, CursorSpec cursor) {
  Job j;
  j.name = scene + "/" + name;
  j.scene = scene;
  j.write = [cursor](const std::filesystem::path& root) { return write_cursor(cursor, root); };
  j.verify = [cursor](const std::filesystem::path& root) -> std::string {
    const auto bytes = read_file(root / cursor.file);
    std::string err = verify_cursor(bytes, cursor.hot_x, cursor.hot_y);
    if (err.empty() && bytes != encode_cursor(cursor)) err = "out of date (run art_tool)";
    return err;
  };
  j.outputs = {cursor.file};
  registry().push_back(std::move(j));
}

Job shared_palette_job(const std::string& scene, const std::string& who, std::vector<int> ids, Rgb key) {
  Job j;
  j.name = scene + "/palette-" + who;
  j.scene = scene;
  j.write = [](const std::filesystem::path&) { return true; };
  j.verify = [scene, ids, key](const std::filesystem::path& root) -> std::string {
    std::vector<Indexed> sheets;
    std::vector<std::string> names;
    for (int id : ids) {
      const std::string rel = "scenes/" + scene + "/res/sheet_" + std::to_string(id) + ".png";
      Indexed idx;
      const std::string err = verify_palette_png(read_file(root / rel), 8, &idx);
      if (!err.empty()) return rel + ": " + err;
      sheets.push_back(std::move(idx));
      names.push_back("sheet " + std::to_string(id));
    }
    return check_shared_palette(sheets, names, key);
  };
  return j;
}

std::string verify_sheet(const SheetSpec& desc, const std::filesystem::path& root) {
  const auto bytes = read_file(root / desc.res_path());
  if (bytes.empty()) return "missing " + desc.res_path();
  Indexed idx;
  std::string err = verify_palette_png(bytes, 8, &idx);
  if (!err.empty()) return err;
  if (idx.w != desc.frame_w * desc.frames || idx.h != desc.frame_h)
    return "size " + std::to_string(idx.w) + "x" + std::to_string(idx.h) + ", want " +
           std::to_string(desc.frame_w * desc.frames) + "x" + std::to_string(desc.frame_h);
  std::vector<int> drawn(size_t(desc.frames), 0);
  bool key_seen = false;
  for (int y = 0; y < idx.h; ++y)
    for (int x = 0; x < idx.w; ++x) {
      const Rgb c = idx.palette[idx.index[size_t(y) * idx.w + x]];
      if (c == desc.key) {
        key_seen = true;
        continue;
      }
      if (desc.shown_h > 0 && y >= desc.shown_h)
        return "row " + std::to_string(y) + " is drawn but never shown";
      if (too_near_key(c, desc.key))
        return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is near the key";
      ++drawn[size_t(x / desc.frame_w)];
    }
  if (!key_seen) return "no key pixel at all";
  for (int f = 0; f < desc.frames; ++f)
    if (drawn[size_t(f)] == 0) return "frame " + std::to_string(f) + " is empty";
  err = check_frame_edges(desc, idx);
  if (!err.empty()) return err;
  const Indexed fresh = quantise(render_sheet(desc), desc.key, 8);
  if (encode_palette_png(fresh) != bytes) return "out of date (run art_tool)";
  return "";
}

}  // namespace art
