// Test scenes: a facing square, a recognisable picture and palette.
#include "scene_files.h"

#include <sstream>

// Produces the text and bytes of a small scene, and write_scene puts them into a folder. The file
// names in test_config must match those write_scene uses, and both object formats describe the
// same two triangles.
std::string square_3dg1(double half, double cx, double cy) {
    std::ostringstream s;
    s << "3DG1\n4\n";
    // Corners 0 to 3 run round the square; by default (-0.2, -0.2), (0.2, -0.2), (0.2, 0.2),
    // (-0.2, 0.2).
    s << cx - half << " " << cy - half << " 0\n" << cx + half << " " << cy - half << " 0\n";
    s << cx + half << " " << cy + half << " 0\n" << cx - half << " " << cy + half << " 0\n";
    // Counter-clockwise on the screen, whose y grows downwards.
    s << "3 0 3 2 0\n3 0 2 1 0\n";
    return s.str();
}

std::string square_raw(double half, double cx, double cy) {
    // The raw format stores the second and third corners crosswise, so list them the other way.
    const double l = cx - half, r = cx + half, t = cy - half, b = cy + half;
    std::ostringstream s;
    // With its last two corners exchanged, this line reads as corners 0 3 2 of the 3DG1 square,
    // and the next as 0 2 1.
    s << l << " " << t << " 0  " << r << " " << b << " 0  " << l << " " << b << " 0\n";
    s << l << " " << t << " 0  " << r << " " << t << " 0  " << r << " " << b << " 0\n";
    return s.str();
}

// Diagonal stripes of the indices 251 to 255: k = 323 is row 1, column 3, so 251 + 4 = 255.
unsigned char background_index(int k) { return static_cast<unsigned char>(251 + (k / 320 + k % 320) % 5); }

std::string test_picture() {
    std::string bytes(64000, '\0');
    for (int k = 0; k < 64000; k++) bytes[k] = static_cast<char>(background_index(k));
    return bytes;
}

std::string test_palette() {
    std::string bytes(768, '\0');
    for (int i = 0; i < 256; i++) {
        // The three channels differ, so exchanged ones would show: entry 10 is (10, 245, 5).
        bytes[3 * i] = static_cast<char>(i);
        bytes[3 * i + 1] = static_cast<char>(255 - i);
        bytes[3 * i + 2] = static_cast<char>(i / 2);
    }
    return bytes;
}

std::string test_config(bool raw) {
    return raw ? "RAW\nobject.raw\nbackgr.pic\ncolors.pal\n" : "3DG1\nobject.3dg\nbackgr.pic\ncolors.pal\n";
}

void write_scene(const temp_folder &folder, bool raw) {
    folder.write("phong.cfg", test_config(raw));
    if (raw)
        folder.write("object.raw", square_raw());
    else
        folder.write("object.3dg", square_3dg1());
    folder.write("backgr.pic", test_picture());
    folder.write("colors.pal", test_palette());
}
