// Sprite masks, masked frames, sounds and the link-out to the campaign page.
#include <string>

#include "host/host.h"
#include "png/png_decoder.h"

#include "stage_build.h"  // STAGE_CAMPAIGN_HOST, checked when the build was configured

Bitmap* make_sprite_mask(Bitmap* sheet, ColorRef key) {
  if (!sheet) return nullptr;
  Dc* screen_dc = plat::get_dc(nullptr);
  Dc* sheet_dc = plat::create_compatible_dc(screen_dc);
  Dc* mask_dc = plat::create_compatible_dc(screen_dc);
  plat::release_dc(nullptr, screen_dc);
  int width, height;
  plat::bitmap_size(sheet, width, height);
  Bitmap* old_sheet = plat::select(sheet_dc, sheet);
  Bitmap* mask = plat::create_mono_bitmap(width, height);
  Bitmap* old_mask = plat::select(mask_dc, mask);
  // Colour to monochrome: the key pixels become 1 (white), all others 0.
  plat::set_bk_colour(sheet_dc, key);
  plat::blit(mask_dc, 0, 0, width, height, sheet_dc, 0, 0, plat::Rop::srccopy);
  // Monochrome to colour ANDed in: 1 bits give black, 0 bits white, so the key
  // pixels turn black and the rest stay as they are.
  plat::set_bk_colour(sheet_dc, plat::rgb(0, 0, 0));
  plat::set_text_colour(sheet_dc, plat::rgb(255, 255, 255));
  plat::blit(sheet_dc, 0, 0, width, height, mask_dc, 0, 0, plat::Rop::srcand);
  plat::select(sheet_dc, old_sheet);
  plat::select(mask_dc, old_mask);
  plat::delete_dc(mask_dc);
  plat::delete_dc(sheet_dc);
  return mask;
}

void draw_masked_frame(Dc* dst, int x, int y, int w, int h, Dc* mask_dc, Dc* sheet_dc, int i) {
  // A sheet that never loaded leaves its contexts on their placeholder bitmaps:
  // nothing is drawn for it.
  if (!mask_dc->bitmap || mask_dc->bitmap == mask_dc->default_bitmap || !sheet_dc->bitmap ||
      sheet_dc->bitmap == sheet_dc->default_bitmap)
    return;
  // The mask ANDed, then the sheet ORed, in one pass.
  plat::masked_blit(dst, x, y, w, h, mask_dc, sheet_dc, i * w, 0);
}

SpriteSheet load_sprite_sheet(int id, ColorRef key) {
  SpriteSheet s;
  s.sheet = load_png_resource(id);
  s.mask = make_sprite_mask(s.sheet, key);
  return s;
}

SpriteSlot make_sprite_slot(Dc* screen_dc) {
  SpriteSlot slot;
  slot.sheet_dc = plat::create_compatible_dc(screen_dc);
  slot.mask_dc = plat::create_compatible_dc(screen_dc);
  return slot;
}

void bind_sheet(SpriteSlot& slot, const SpriteSheet& sheet) {
  plat::select(slot.sheet_dc, sheet.sheet ? sheet.sheet : slot.sheet_dc->default_bitmap);
  plat::select(slot.mask_dc, sheet.mask ? sheet.mask : slot.mask_dc->default_bitmap);
}

void draw_slot_frame(const SpriteSlot& slot, int32_t x, int32_t y, int32_t w, int32_t h, int32_t i) {
  draw_masked_frame(g_back_dc, x, y, w, h, slot.mask_dc, slot.sheet_dc, i);
}

void play_sound_once(const char* name) { plat::play_sound(g_instance, name, false); }
void play_sound_loop(const char* name) { plat::play_sound(g_instance, name, true); }
void stop_all_sound() { plat::stop_sound(); }

// ---- link-out -----------------------------------------------------------------------

namespace {
const std::string& address_text() {
  static const std::string address = std::string("http://") + STAGE_CAMPAIGN_HOST + "/" + g_stage_settings.page_name;
  return address;
}
}  // namespace

const char* page_address() { return address_text().c_str(); }

void open_info_page(const char* address) {
  // A private, freshly made file tells which program opens HTML files; it is gone
  // again before that program starts, and the program gets the page address. When
  // no such file can be made, the file type alone tells the program.
  static const char kPageSuffix[] = ".html";
  std::string path = plat::create_private_file(kPageSuffix, "<html></html>");
  std::string program = plat::find_program_for(path.empty() ? kPageSuffix : path);
  if (!path.empty()) plat::remove_file(path);
  plat::start_program(program, address);
}

void tell_a_friend() {
  // The body is a mailto query value: every byte but the unreserved letters, digits
  // and "-._~" is written as %XX, so the two blanks, the address's ":" and "/" and
  // any odd byte of the host reach the mail program as they are.
  const std::string body = std::string("Get information on drugs at  ") + page_address();
  std::string text = "mailto:?body=";
  for (unsigned char c : body) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      text += char(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      text += '%';
      text += hex[c >> 4];
      text += hex[c & 15];
    }
  }
  plat::open_uri(text, plat::home_folder());
}
