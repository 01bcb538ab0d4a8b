# kitbag xml: documents normalised, nodes searched. doc.out.xml is what the
# writer makes of doc.xml: the prolog, the comment before the root, the
# processing instruction and white space at the ends of texts are gone.
kitbag_tool_case(xml_file ARGS xml doc.xml OUT_FILE doc.out.xml)
kitbag_tool_case(xml_normalised_is_stable ARGS xml INPUT doc.out.xml OUT_FILE doc.out.xml)
kitbag_tool_case(xml_search_root ARGS xml --search shelf doc.xml OUT_FILE doc.out.xml)
kitbag_tool_case(xml_search_element ARGS xml --search=box doc.xml OUT [=[
<?xml version="1.0"?>


<box>
    <item id="3">
        deep
    </item>
</box>
]=])
# Under an element its children come before its attributes, and both before
# anything deeper: "id" is the first item's, not found among the root's own.
kitbag_tool_case(xml_search_attribute ARGS xml -s id doc.xml OUT "1\n")
kitbag_tool_case(xml_search_utf8_value ARGS xml -s owner - INPUT doc.xml OUT "Zoë\n")
kitbag_tool_case(xml_search_text ARGS xml -s \#text doc.xml OUT "Crème brûlée costs 5 €\n")
# Several documents in turn; one without the node is told, the rest are
# searched all the same.
kitbag_tool_case(xml_several_files ARGS xml -s id doc.xml - doc.out.xml STDIN "<r id=\"9\"/>"
  OUT "1\n9\n1\n")
kitbag_tool_case(xml_several_files_failing ARGS xml -s id - doc.xml STDIN "<r/>" STATUS 1
  OUT "1\n" ERR "kitbag xml: <stdin>: no node 'id'\n")
kitbag_tool_case(xml_search_missing ARGS xml -s nope doc.xml STATUS 1
  ERR "kitbag xml: doc.xml: no node 'nope'\n")

kitbag_tool_case(xml_malformed ARGS xml STDIN "<a><b></a>" STATUS 1
  ERR "kitbag xml: <stdin>:1: not well-formed XML: mismatched tag\n")
kitbag_tool_case(xml_malformed_later_line ARGS xml STDIN "<a>\n <b>\n</a>\n" STATUS 1
  ERR "kitbag xml: <stdin>:3: not well-formed XML: mismatched tag\n")
kitbag_tool_case(xml_empty ARGS xml STATUS 1
  ERR "kitbag xml: <stdin>:1: not well-formed XML: no element found\n")
kitbag_tool_case(xml_beyond_16_bits ARGS xml STDIN "<a>😀</a>" OUT [=[
<?xml version="1.0"?>


<a>
    😀
</a>
]=])
string(REPEAT "<a>" 500 open_500)
string(REPEAT "</a>" 500 close_500)
kitbag_tool_case(xml_too_deep ARGS xml STDIN "${open_500}${close_500}" STATUS 1
  ERR "kitbag xml: <stdin>: elements nested too deep: size=500,max=500\n")
kitbag_tool_case(xml_missing_file ARGS xml nosuch.xml STATUS 1
  ERR "kitbag xml: nosuch.xml: No such file or directory\n")
kitbag_tool_case(xml_directory ARGS xml . STATUS 1 ERR "kitbag xml: .: Is a directory\n")
kitbag_tool_case(xml_empty_name ARGS xml --search "" doc.xml STATUS 2
  ERR "kitbag xml: NAME must be UTF-8 text, not empty\nTry 'kitbag xml --help'.\n")
kitbag_tool_case(xml_full_output ARGS xml doc.xml STDOUT_TO /dev/full STATUS 1
  ERR "kitbag xml: standard output: No space left on device\n")
# --verbatim: the document as written, the declaration aside; a search
# finds what only it keeps, and an element comes out as it is.
kitbag_tool_case(xml_verbatim ARGS xml --verbatim doc.xml OUT_FILE doc.verbatim.xml)
kitbag_tool_case(xml_verbatim_is_stable ARGS xml --verbatim INPUT doc.verbatim.xml OUT_FILE doc.verbatim.xml)
kitbag_tool_case(xml_verbatim_search_cdata ARGS xml --verbatim -s \#cdata-section doc.xml
  OUT "<raw> & ready\n")
kitbag_tool_case(xml_verbatim_search_element ARGS xml --verbatim -s item doc.xml OUT [=[
<?xml version="1.0"?>
<item id="1">  Crème brûlée costs 5 €  </item>
]=])
