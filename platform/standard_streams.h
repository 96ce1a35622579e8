#pragma once
// The standard streams for the run, set up at start. A stream closed by
// whoever started the process would leave its number free for the next file
// opened, and then the archive could be read as standard output, or
// messages written into the document: each closed one is opened on the null
// device the wrong way round (standard input for writing, standard output
// and error for reading), so that it holds its number yet still fails as a
// closed one does ("Bad file descriptor"). On Windows a console shows the
// UTF-8 that messages are written in: its output code page is UTF-8 while
// the object lives (an interrupt, which ends the process at once, leaves it
// so).

namespace quire::platform {

class StandardStreams {
 public:
  StandardStreams();
  ~StandardStreams();  // puts back the console's own code page
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

 private:
  [[maybe_unused]] unsigned code_page_before_ = 0;  // Windows only; 0: unchanged
};

}  // namespace quire::platform
