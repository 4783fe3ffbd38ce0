// boredbutton
