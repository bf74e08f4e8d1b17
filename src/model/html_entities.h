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

std::string decodeHTMLEntities(std::string_view text);

// The same decode one reference after another, without the vector paths that
// decodeHTMLEntities takes where the processor has them: the reading they are held to.
std::string decodeHTMLEntitiesOneAtATime(std::string_view text);

}  // namespace tessary
