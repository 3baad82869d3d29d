-- Electronic collection of the club: the liquidation's member, the articles of the invoices,
-- two electronic talonarios (CAE at issue 'L', authorised later 'D') and the settings of the
-- three payment networks pointing at the project's stand-ins (MercadoPago's address is the
-- service's setting, 8092 in the demo; Pagos360 on 8091; Pago Fácil files in the folder
-- "pagofacil" of the program folder, without SFTP).
ALTER TABLE CuotaSocialLQ ADD cod_client VARCHAR(6) NULL;

INSERT INTO STA11 (ID_STA11, COD_ARTICU, DESCRIPCIO, ID_MEDIDA_STOCK, ID_MEDIDA_VENTAS) VALUES
  (950, '001', 'Cuota social', 1, 1),
  (951, 'R007', 'Intereses por pago fuera de término', 1, 1);

INSERT INTO GVA43 (TALONARIO, COMPROB, DESCRIP, TIPO, SUCURSAL, PROXIMO, EDITA_NRO, DOC_ELECTR,
                   CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE,
                   COMPROBANTE_CREDITO) VALUES
  (20, 'FAC', 'Facturas B club (CAE al emitir)', 'B', 20, '0JG26COFQT0LJ1EA', 0, 1, 0, 'I', 1,
   99999999, NULL, 'L', 0),
  (21, 'FAC', 'Facturas B club (CAE posterior)', 'B', 21, '0JG26COFQT0LJ1EA', 0, 1, 0, 'I', 1,
   99999999, NULL, 'D', 0);

UPDATE ClubParam SET
  condicion_venta = 1,
  cod_articu_interes = 'R007',
  mercadopago_json = '{"AccessToken":"APP_USR-1234567890123456-121412-0123456789abcdef0123456789abcdef-987654321","NotificationUrl":"http://localhost:3000","NotificationEndPoint":"/club/mercadopago/notification","NotificationToken":"club-demo-aviso","Cuenta":10,"Talonario":1,"Vendedor":"V1"}',
  p360_json = '{"AccessToken":"p360-demo-api-key","Url":"http://127.0.0.1:8091","Cuenta":10,"Talonario":1,"Vendedor":"V1","Autogestion":true}',
  pagofacil_json = '{"IDEmpresa":"12345678","Path":"pagofacil","Talonario":1,"Cuenta":10,"Vendedor":"V1","ReemplazaBase":false,"PeriodosVencidos":0}'
WHERE ID = 1;

-- The demo's liquidations 1 and 2 stand where the counter starts: new ones follow them.
INSERT INTO ov_counters (tabla, columna, valor) VALUES ('CuotaSocialLQ', 'IdLiquidacion', 100);
