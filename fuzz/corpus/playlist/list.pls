[playlist]
File1=a.flac
Title1=One
File2=file:///b.flac
NumberOfEntries=2
Version=2
