// Decoding of HTML character references in tweet text, in one left-to-right pass: numeric
// references (&#65; &#x42;) and seven named ones (&quot; &amp; &apos; &lt; &gt; &nbsp;
// &diams;). A reference that does not decode stays in the text unchanged.
//
//   std::string text = decodeHTMLEntities("Tom &amp; Jerry");  // "Tom & Jerry"
//
// Thread-safe; the named references are a fixed table, found with one switch.
#pragma once

#include <string>
#include <string_view>

namespace tessary {

// The widest vectors a decode may use: by default the widest the processor has; a narrower
// bound takes the next path the processor has at or below it (tests hold each path to the
// reading one reference at a time).
enum class EntityDecodeWidth { none, bits256, bits512 };

std::string decodeHTMLEntities(std::string_view text,
                               EntityDecodeWidth widest = EntityDecodeWidth::bits512);

// The same decode one reference after another, without vectors: the reading the vector
// paths are held to.
std::string decodeHTMLEntitiesOneAtATime(std::string_view text);

}  // namespace tessary
