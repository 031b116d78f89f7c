/* The floor of reading an export: libxml2's streaming reader over the file, every node and every
   attribute touched, nothing built. Prints the bytes of text and values seen. */
#include <libxml/xmlreader.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) return fprintf(stderr, "usage: %s EXPORT.xml\n", argv[0]), 2;
  xmlTextReaderPtr reader = xmlReaderForFile(argv[1], NULL, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
  if (!reader) return fprintf(stderr, "%s: cannot open\n", argv[1]), 1;
  unsigned long long seen = 0;
  int rc;
  while ((rc = xmlTextReaderRead(reader)) == 1) {
    const xmlChar* name = xmlTextReaderConstName(reader);
    const xmlChar* value = xmlTextReaderConstValue(reader);
    seen += (unsigned long long)xmlStrlen(name) + (value ? (unsigned long long)xmlStrlen(value) : 0);
    while (xmlTextReaderMoveToNextAttribute(reader) == 1)
      seen += (unsigned long long)xmlStrlen(xmlTextReaderConstName(reader)) +
              (unsigned long long)xmlStrlen(xmlTextReaderConstValue(reader));
    xmlTextReaderMoveToElement(reader);
  }
  xmlFreeTextReader(reader);
  if (rc < 0) return fprintf(stderr, "%s: not well-formed\n", argv[1]), 1;
  printf("%llu\n", seen);
  return 0;
}
