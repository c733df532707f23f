[playlist]
NumberOfEntries=3
File3=http://radio.example/third.ogg
Title3=Third
file1=http://radio.example/first.mp3
File2 = second.aac
Length1=-1
Version=2
