// Pango, loaded with the first text layout rather than linked: making fonts and starting a program
// never load it. Only the entries the text engine uses are kept.
#pragma once
#include <pango/pangocairo.h>

namespace nuv::host::gfx {

// The loaded entries, by their C signatures.
struct PangoLib {
    // Drops a GObject reference. Pango contexts and layouts are GObjects and are released through
    // this entry.
    void (*object_unref)(gpointer);
    // GLib's release function, the one matching memory that Pango allocates and hands back, such
    // as the array from layout_line_get_x_ranges.
    void (*free)(gpointer);
    // Resolved from libpangocairo rather than libpango, like the other cairo_ entries. The default
    // font map is shared, and the caller does not release it.
    PangoFontMap* (*cairo_font_map_get_default)();
    // Returns a new context that the caller owns and releases with object_unref.
    PangoContext* (*font_map_create_context)(PangoFontMap*);
    void (*cairo_context_set_font_options)(PangoContext*, const cairo_font_options_t*);
    void (*context_set_round_glyph_positions)(PangoContext*, gboolean);
    // The metrics come back referenced and are released with font_metrics_unref. The ascent,
    // descent and width getters below return Pango units, at 1024 per device unit.
    PangoFontMetrics* (*context_get_metrics)(PangoContext*, const PangoFontDescription*, PangoLanguage*);
    int (*font_metrics_get_ascent)(PangoFontMetrics*);
    int (*font_metrics_get_descent)(PangoFontMetrics*);
    int (*font_metrics_get_approximate_char_width)(PangoFontMetrics*);
    void (*font_metrics_unref)(PangoFontMetrics*);
    PangoFontDescription* (*font_description_new)();
    void (*font_description_free)(PangoFontDescription*);
    void (*font_description_set_family)(PangoFontDescription*, const char*);
    void (*font_description_set_weight)(PangoFontDescription*, PangoWeight);
    void (*font_description_set_style)(PangoFontDescription*, PangoStyle);
    void (*font_description_set_absolute_size)(PangoFontDescription*, double);
    PangoLayout* (*layout_new)(PangoContext*);
    // The int is the text's length in bytes; -1 means the string is nul-terminated.
    void (*layout_set_text)(PangoLayout*, const char*, int);
    void (*layout_set_font_description)(PangoLayout*, const PangoFontDescription*);
    void (*layout_set_attributes)(PangoLayout*, PangoAttrList*);
    void (*layout_set_width)(PangoLayout*, int);
    void (*layout_set_wrap)(PangoLayout*, PangoWrapMode);
    void (*layout_set_ellipsize)(PangoLayout*, PangoEllipsizeMode);
    void (*layout_set_auto_dir)(PangoLayout*, gboolean);
    void (*layout_set_tabs)(PangoLayout*, PangoTabArray*);
    // The iterator starts at the first line and is freed with layout_iter_free.
    // layout_iter_next_line returns false once it has moved past the last line.
    PangoLayoutIter* (*layout_get_iter)(PangoLayout*);
    gboolean (*layout_iter_next_line)(PangoLayoutIter*);
    // The line belongs to the layout. It is not freed here and must not outlive the layout.
    PangoLayoutLine* (*layout_iter_get_line_readonly)(PangoLayoutIter*);
    int (*layout_iter_get_baseline)(PangoLayoutIter*);
    void (*layout_iter_get_line_extents)(PangoLayoutIter*, PangoRectangle*, PangoRectangle*);
    void (*layout_iter_free)(PangoLayoutIter*);
    void (*layout_line_get_extents)(PangoLayoutLine*, PangoRectangle*, PangoRectangle*);
    // Maps a byte index in the layout's text to an x position in Pango units. The gboolean picks
    // the trailing or leading edge of the grapheme.
    void (*layout_line_index_to_x)(PangoLayoutLine*, int, gboolean, int*);
    // The inverse mapping: from an x in Pango units to a byte index plus a trailing count. It
    // returns false when x falls outside the line.
    gboolean (*layout_line_x_to_index)(PangoLayoutLine*, int, int*, int*);
    // Allocates an array of start and end x pairs covering a byte range and reports its pair
    // count. The array is released with free.
    void (*layout_line_get_x_ranges)(PangoLayoutLine*, int, int, int**, int*);
    PangoAttrList* (*attr_list_new)();
    void (*attr_list_unref)(PangoAttrList*);
    void (*attr_list_insert)(PangoAttrList*, PangoAttribute*);
    // Colour channels range from 0 to 65535, not 0 to 255.
    PangoAttribute* (*attr_foreground_new)(guint16, guint16, guint16);
    PangoAttribute* (*attr_foreground_alpha_new)(guint16);
    PangoAttribute* (*attr_weight_new)(PangoWeight);
    PangoAttribute* (*attr_style_new)(PangoStyle);
    PangoAttribute* (*attr_underline_new)(PangoUnderline);
    PangoAttribute* (*attr_strikethrough_new)(gboolean);
    PangoAttribute* (*attr_family_new)(const char*);
    // Takes an int in Pango units, while font_description_set_absolute_size takes its size as a
    // double.
    PangoAttribute* (*attr_size_new_absolute)(int);
    PangoAttribute* (*attr_insert_hyphens_new)(gboolean);
    // Takes the initial tab count and whether positions are in pixels rather than Pango units.
    PangoTabArray* (*tab_array_new)(gint, gboolean);
    void (*tab_array_set_tab)(PangoTabArray*, gint, PangoTabAlign, gint);
    void (*tab_array_free)(PangoTabArray*);
    // Draws one line with its baseline at the context's current point.
    void (*cairo_show_layout_line)(cairo_t*, PangoLayoutLine*);
};

// The entries, loading the libraries on the first call; null when one cannot be loaded (tried
// once).
const PangoLib* pango_lib();
// Whether the libraries are loaded; loads nothing.
bool pango_lib_loaded();

}  // namespace nuv::host::gfx
