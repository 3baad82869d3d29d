// The health probe as a gin server, for bench/http_compare.sh.
//   gin_probe <port>
package main

import (
	"net/http"
	"os"

	"github.com/gin-gonic/gin"
)

func main() {
	gin.SetMode(gin.ReleaseMode)
	r := gin.New()
	r.Any("/estado_servidor", func(c *gin.Context) {
		c.JSON(http.StatusOK, gin.H{"resultado": "ESTADO_SERVIDOR_OK"})
	})
	if err := r.Run("127.0.0.1:" + os.Args[1]); err != nil {
		os.Exit(1)
	}
}
